// meadow-xm play: the song through the audio device. On a terminal a status line shows
// the position, the time and each channel's loudness, and keys pause, quit and move by
// order position. Pausing and moving stop the stream and start it again at the row
// heard, with the tempo in force there, so they act at once despite the stream's head start.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "XmTool/songControl.h"
#include "XmTool/xmTool.h"

namespace {

// Set only by the SIGINT handler. The main loop checks it between its 50 ms sleeps, so Ctrl-C
// leaves through the normal cleanup.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

using Clock = std::chrono::steady_clock;

// Shared with the tick hook through each plan. The hook publishes into it where the song is
// rendered, and the main thread reads it.
TickBoard board;  // 2048 snapshots: kept out of the stack

// Keys without line buffering or echo while alive; the terminal as it was afterwards.
class RawKeys {
public:
    explicit RawKeys(bool wanted) {
        // If raw keys are not wanted or the terminal settings cannot be read, active stays false.
        // next then reports no key, and the destructor restores nothing.
        if (!wanted || tcgetattr(STDIN_FILENO, &saved) != 0) return;
        termios raw = saved;
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
        // With VMIN and VTIME both zero, a read returns at once, with nothing if no byte waits, so
        // next never blocks.
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        active = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawKeys() {
        if (active) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
    RawKeys(const RawKeys&) = delete;
    RawKeys& operator=(const RawKeys&) = delete;

    enum Key { kNone, kPause, kQuit, kLeft, kRight };
    // The next key waiting, without blocking.
    Key next() {
        unsigned char byte = 0;
        if (!active || read(STDIN_FILENO, &byte, 1) != 1) return kNone;
        if (byte == ' ') return kPause;
        if (byte == 'q' || byte == 'Q') return kQuit;
        // Arrow keys arrive as ESC, then '[', then 'C' (right) or 'D' (left). Each follow-up byte
        // is waited for up to 20 ms, and a lone ESC or any other sequence gives no key.
        if (byte != 0x1B) return kNone;
        unsigned char sequence[2] = {0, 0};
        pollfd input{STDIN_FILENO, POLLIN, 0};
        for (unsigned char& c : sequence) {
            if (poll(&input, 1, 20) != 1 || read(STDIN_FILENO, &c, 1) != 1) return kNone;
        }
        if (sequence[0] != '[') return kNone;
        return sequence[1] == 'C' ? kRight : (sequence[1] == 'D' ? kLeft : kNone);
    }

private:
    termios saved{};
    bool active = false;
};

// Minutes, seconds and tenths, truncated: 75.36 seconds gives 1:15.3. A negative value stands for
// an unknown length and prints dashes.
std::string clockText(double seconds) {
    if (seconds < 0) return "--:--";
    char text[32];
    const int whole = static_cast<int>(seconds);
    std::snprintf(text, sizeof text, "%d:%02d.%d", whole / 60, whole % 60, static_cast<int>((seconds - whole) * 10));
    return text;
}

struct Player {
    Song* song;
    const Options& options;
    SongLength length;  // from the start position, for the passes asked
    SongLength whole;   // one pass from order 0: where each order starts and in what tempo
    // Bit mask of the channels that sound; it goes into every plan.
    uint32_t audible;
    int32_t rate = kShowMixRate;

    bool playing = false;
    bool paused = false;
    Clock::time_point startedAt{};
    int64_t elapsedBase = 0;  // song frames elapsed at the row the stream started from
    SongPosition resumeAt{0, 0};

    // Estimated from the wall-clock time since the stream started, times the rate. The board's
    // frames also count from zero with each plan, so the two line up.
    int64_t heardFrames() const {
        if (!playing) return 0;
        const double seconds = std::chrono::duration<double>(Clock::now() - startedAt).count();
        return static_cast<int64_t>(seconds * rate);
    }
    int64_t elapsed() const { return elapsedBase + heardFrames(); }
    bool heardTick(TickSnapshot& snapshot) const { return playing && board.at(heardFrames(), snapshot); }

    // Where the row heard now can be played again from: its position and elapsed time.
    void rememberHeardRow() {
        // elapsedBase grows by the heard tick's frame, which counts from the current stream's
        // start. A stream started at 300000 with the heard tick at 44100 leaves 344100. With no
        // published tick, both fields stay as they were.
        TickSnapshot snapshot{};
        if (!heardTick(snapshot)) return;
        resumeAt = snapshot.position;
        elapsedBase += snapshot.frame;
    }

    bool startAt(const SongPosition& position) {
        // The song is stopped before the new plan is installed, because a plan is to be set only
        // while the song does not play.
        stopSong(song);
        TickPlan plan;
        plan.start = position;
        plan.audibleChannels = audible;
        plan.board = &board;
        if (!options.secondsGiven && !length.endless)
            plan.holdFrame = std::max<int64_t>(length.frames - elapsedBase, 0);
        applyTickPlan(song, plan);
        // If the stream fails to start, playing stays false and finished then ends the loop.
        playing = playSong(song);
        startedAt = Clock::now();
        resumeAt = position;
        return playing;
    }

    // Pausing stores the heard row and elapsed time, then stops the stream. Resuming starts a new
    // stream from that row.
    void pauseOrResume() {
        if (playing) {
            rememberHeardRow();
            stopSong(song);
            playing = false;
            paused = true;
        } else {
            paused = false;
            startAt(resumeAt);
        }
    }

    void moveByOrder(int32_t step) {
        if (playing) rememberHeardRow();
        // The target is clamped to the order table. With 10 orders, stepping left from 0 stays at
        // 0, and stepping right from 9 stays at 9.
        const int32_t last = std::max<int32_t>(song->songLength - 1, 0);
        const int32_t target = std::clamp(resumeAt.order + step, 0, last);
        // The position and tempo come from the one pass measured from order 0. An order that pass
        // never reached (frame below 0) falls back to its row 0.
        const SongLength::OrderStart& known = whole.orders[target];
        const SongLength::OrderStart& origin = whole.orders[options.startOrder];
        SongPosition position = known.frame >= 0 ? known.position : SongPosition{target, 0};
        position.row = 0;
        // Elapsed time is reset to the distance from the start order, clamped to 0 for orders
        // before it. If either frame is unknown, the remembered value stays.
        if (known.frame >= 0 && origin.frame >= 0) elapsedBase = std::max<int64_t>(known.frame - origin.frame, 0);
        if (playing) {
            startAt(position);
        } else {
            // While paused, only the resume point moves, and the next pause key starts there.
            resumeAt = position;
        }
    }

    // If seconds were given, time alone decides. Otherwise an endless or paused song goes on. Past
    // the measured length, it ends when the tail limit passes or when the heard tick has every
    // channel at loudness 0.
    bool finished() const {
        if (!playing && !paused) return true;  // the stream could not start again
        const int64_t now = elapsed();
        if (options.secondsGiven) return now >= std::llround(options.seconds * rate);
        if (length.endless || !playing || now < length.frames) return false;
        if (now >= length.frames + static_cast<int64_t>(kMaxTailSeconds * rate)) return true;
        TickSnapshot snapshot{};
        if (!heardTick(snapshot)) return false;
        return std::all_of(std::begin(snapshot.loudness), std::end(snapshot.loudness),
                           [](uint8_t level) { return level == 0; });
    }

    void drawStatus() const {
        TickSnapshot snapshot{};
        const bool known = heardTick(snapshot);
        const SongPosition& at = known ? snapshot.position : resumeAt;
        // Clamped so that it can index the order table.
        const int32_t order = std::clamp<int32_t>(at.order, 0, 255);
        std::string meter;
        static const char kLevels[] = " .:-=+*#";
        for (int32_t c = 0; c < song->channelCount && c < 32; ++c) {
            const int level = known ? snapshot.loudness[c] : 0;
            // Loudness 0..127 maps onto the eight level characters; for example 100 * 8 / 128
            // gives index 6.
            meter += kLevels[std::min(level * 8 / 128, 7)];
        }
        const double total = length.endless ? -1.0 : static_cast<double>(length.frames) / rate;
        // Rows of 256 or more, such as the hook's empty rows after the hold point, show as -1.
        const int32_t row = at.row >= 256 ? -1 : at.row;
        // A carriage return plus the ANSI erase-to-end-of-line code redraws the same terminal line
        // each time.
        std::printf("\r\033[Korder %d/%d  pattern %u  row %d  %s / %s  [%s]%s", order, song->songLength,
                    static_cast<unsigned>(song->orderTable[order]), row,
                    clockText(static_cast<double>(elapsed()) / rate).c_str(), clockText(total).c_str(), meter.c_str(),
                    playing ? "" : "  paused");
        std::fflush(stdout);
    }
};

}  // namespace

int playCommand(const char* path, const Options& options) {
    Song* song = loadOrComplain(path);
    if (song == nullptr) return kFailed;
    if (!optionsFitSong(options, song)) {
        freeSong(song);
        return kBadCommandLine;
    }
    // The remaining fields (elapsed time, positions, flags, rate) start from their defaults.
    Player player{song, options, {}, {}, audibleChannels(options, song->channelCount)};
    const SongPosition start = startPosition(song, options.startOrder);
    // length comes from the chosen start and loop count and sets the end and hold point. whole
    // gives the order starts that moveByOrder uses.
    player.length = measureSong(song, kShowMixRate, start, options.loops);
    player.whole = measureSong(song, kShowMixRate, {0, 0}, 1);

    if (!openWaveOut(kShowMixRate)) {
        freeSong(song);
        // The device is closed even though opening it failed.
        closeWaveOut();
        std::fprintf(stderr, "meadow-xm: no audio device\n");
        return kFailed;
    }
    // Installed before the first stream starts. A null mixer leaves the output unchanged.
    setPlaybackMixer(shapingMixer(options.gainDb, options.separationPercent));
    std::signal(SIGINT, onInterrupt);
    const bool onTerminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    {
        // Scoped so the terminal is restored when the loop ends, before the song is freed.
        RawKeys keys(onTerminal);
        player.startAt(start);
        bool quit = false;
        while (!quit && interrupted == 0 && !player.finished()) {
            if (onTerminal) {
                // Every key waiting is handled before the status line is redrawn.
                for (RawKeys::Key key = keys.next(); key != RawKeys::kNone; key = keys.next()) {
                    if (key == RawKeys::kQuit) quit = true;
                    if (key == RawKeys::kPause) player.pauseOrResume();
                    if (key == RawKeys::kLeft) player.moveByOrder(-1);
                    if (key == RawKeys::kRight) player.moveByOrder(1);
                }
                player.drawStatus();
            }
            // Keys, the status line and the end checks run about 20 times a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (onTerminal) std::printf("\n");
    }
    freeSong(song);  // stops the mixing thread and the device first
    closeWaveOut();
    return kDone;
}
