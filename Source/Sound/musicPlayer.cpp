// The music player: the demo's whole view of the music system, and the show's clock.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Files/Files.h"
#include "Sound/Sound.h"
#include "Sound/audioStream.h"
#include "Sound/heardClock.h"
#include "Xm/Xm.h"

namespace {

bool closeRegistered = false;

// A device whose music has not moved for this long while it should play (not paused) is
// taken for gone: a driver that stopped calling back or reports a frozen position must not
// hold the show for ever. Longer than the start of a PulseAudio stream (under two seconds
// here) and than a stall of a loaded machine.
constexpr double kStuckSeconds = 4.0;

// The loader only counts such samples; the music's one message is printed here.
Song* loadAndTell(const FileOps& ops, const char* path, XmLoadReport* report) {
    XmLoadReport found;
    Song* song = loadSong(ops, path, &found);
    for (int32_t i = 0; i < found.samplesNotOgg; ++i) std::fprintf(stderr, "%s\n", kNotOggStreamMessage);
    if (report != nullptr) *report = found;
    return song;
}

}  // namespace

// Either the device's heard time or the wall clock; the switch from the first to the
// second carries the time reached over.
struct MusicPlayer::Clock {
    HeardClock heard;
    bool followsDevice = false;
    bool paused = false;
    bool muted = false;
    double wallBase = 0.0;    // the show's time at wallAnchor, on the wall clock
    double wallAnchor = 0.0;  // steadySeconds() then
    double lastLimit = 0.0;   // the device's latest limit (HeardMusic), seconds
    double movedAt = 0.0;     // steadySeconds() when that last grew (or play, or a resume)

    double wallTime(double now) const { return paused ? wallBase : wallBase + (now - wallAnchor); }

    void startOnWall(double time, double now) {
        followsDevice = false;
        wallBase = time;
        wallAnchor = now;
    }

    // From the device to the wall clock at the time reached, with the one line.
    double leaveDevice(const char* why, double now) {
        const double reached = heard.at(now);
        std::fprintf(stderr, "meadow: %s; the show goes on without sound\n", why);
        startOnWall(reached, now);
        return reached;
    }
};

bool closeWaveOutRegisteredAtExit() { return closeRegistered; }

Song* loadModule(const ArchivePlaces& places, const char* path, XmLoadReport* report) {
    if (path == nullptr) {
        if (report != nullptr) *report = XmLoadReport{XmLoadFailure::fileMissing, 0};
        return nullptr;
    }
    return loadAndTell(findSubstring(path, ".rar://") >= 0 ? archiveFileOps(places) : plainFileOps, path, report);
}

MusicPlayer::MusicPlayer() : clock(std::make_unique<Clock>()) {
    // The device then stays open until the process ends, also after this player is gone.
    haveDevice = openWaveOut(kShowMixRate);
    if (haveDevice && !closeRegistered) {
        closeRegistered = std::atexit(closeWaveOut) == 0;
    }
    clock->startOnWall(0.0, steadySeconds());
}

MusicPlayer::~MusicPlayer() {
    if (song != nullptr) freeSong(song);
}

MusicPlayer::MusicPlayer(std::unique_ptr<AudioDevice> device) : clock(std::make_unique<Clock>()) {
    haveDevice = device != nullptr;
    if (!openWaveOutOn(std::move(device), kShowMixRate)) haveDevice = false;
    clock->startOnWall(0.0, steadySeconds());
}

bool MusicPlayer::load(const char* path, const ArchivePlaces& places) {
    if (song != nullptr) freeSong(song);
    song = loadModule(places, path, nullptr);
    return song != nullptr;
}

bool MusicPlayer::play(double fromSeconds) {
    if (!(fromSeconds >= 0.0)) fromSeconds = 0.0;
    const auto startFrame = static_cast<int64_t>(std::llround(fromSeconds * kShowMixRate));
    const bool playing = playSongFrom(song, startFrame);
    const double now = steadySeconds();
    // A device lost before stays lost: its position says nothing any more.
    // A seek restarts the device, which may not keep a pause over that.
    if (clock->paused) setWaveOutPaused(true);
    if (playing && haveDevice && waveOutRealTime() && !waveOutLost()) {
        clock->followsDevice = true;
        clock->heard.restart(fromSeconds, now);
        clock->lastLimit = -1.0;
        clock->movedAt = now;
        if (clock->paused) clock->heard.hold(true, now);
    } else {
        clock->startOnWall(fromSeconds, now);
    }
    return playing;
}

void MusicPlayer::setPaused(bool pause) {
    if (pause == clock->paused) return;
    const double now = steadySeconds();
    if (clock->followsDevice) {
        clock->heard.hold(pause, now);
        clock->movedAt = now;
    } else if (pause) {
        clock->wallBase = clock->wallTime(now);
    } else {
        clock->wallAnchor = now;
    }
    clock->paused = pause;
    setWaveOutPaused(pause);
}

void MusicPlayer::setMuted(bool mute) {
    clock->muted = mute;
    setWaveOutMuted(mute);
}

bool MusicPlayer::paused() const { return clock->paused; }
bool MusicPlayer::muted() const { return clock->muted; }
bool MusicPlayer::followsDevice() const { return clock->followsDevice; }

double MusicPlayer::showSeconds() {
    const double now = steadySeconds();
    if (!clock->followsDevice) return clock->wallTime(now);
    if (waveOutLost()) return clock->leaveDevice("the sound device went away", now);
    const HeardMusic reading = heardMusic();
    if (reading.valid) {
        clock->heard.observe(reading.heard, reading.limit, reading.wall);
        if (reading.limit > clock->lastLimit) {
            clock->lastLimit = reading.limit;
            clock->movedAt = now;
        }
    }
    if (!clock->paused && now - clock->movedAt > kStuckSeconds)
        return clock->leaveDevice("the sound device stopped playing", now);
    return clock->heard.at(now);
}
