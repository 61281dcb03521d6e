// The show in a web page. The page (Tools/Web/index.html) fetches Data.rar into the
// program's in-memory file system, calls meadowDataReady, and once the viewer clicks, taps
// or presses a key (browsers keep audio off until then) calls meadowStart. The show then
// runs in the browser's animation frames until its end or meadowStop (Escape), and the
// page shows its start screen again (meadowShowEnded).
//
// Threads: the browser's main thread only. The program is built without threads, so the
// music is mixed ahead from the frame callback into the ring the audio device plays;
// threads would need the page served cross-origin isolated.
// Clock: once the music sounds, the show's time is what the device has played, so the
// picture follows the music even when the tab stutters; without sound (no device, or a
// browser that keeps the audio off) it runs on the wall clock.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>

#include "Demo/timeline.h"
#include "Files/Files.h"
#include "Sound/Sound.h"

namespace {

// Where the show's music lives in the archive.
constexpr const char* kMusicPath = "Data.rar://Sounds/laubwald.xm";
// How long the show waits for a started device to report played samples before it
// takes the wall clock instead.
constexpr double kAudioStartGrace = 1.5;
// The most the wall clock advances in one frame: after a pause (hidden tab) the show
// goes on where it stopped instead of jumping.
constexpr double kLongestWallStep = 0.25;

enum class ShowClock { waitingForAudio, audio, wall };

struct WebShow {
    Song* song = nullptr;  // loaded by meadowDataReady, owned here until the page goes
    bool outputOpen = false;
    bool audible = false;  // the output is a real device, not the silent stand-in
    bool running = false;
    ShowClock clock = ShowClock::wall;
    double showTime = 0.0;       // seconds of the show
    double startedAt = 0.0;      // wall clock of meadowStart, seconds
    double lastWall = 0.0;       // wall clock of the previous frame, seconds
    uint32_t frames = 0;         // frames drawn since meadowStart
};

double wallSeconds() { return emscripten_get_now() / 1000.0; }

void stopShow(WebShow& show) {
    if (!show.running) return;
    show.running = false;
    emscripten_cancel_main_loop();
    if (show.song != nullptr) stopSong(show.song);
    EM_ASM({
        if (typeof meadowShowEnded === "function") meadowShowEnded();
    });
}

void advanceClock(WebShow& show) {
    const double now = wallSeconds();
    const double wallStep = now - show.lastWall < kLongestWallStep ? now - show.lastWall : kLongestWallStep;
    show.lastWall = now;
    if (show.clock == ShowClock::waitingForAudio) {
        if (playedSeconds() > 0.0)
            show.clock = ShowClock::audio;
        else if (now - show.startedAt > kAudioStartGrace)
            show.clock = ShowClock::wall;
    }
    if (show.clock == ShowClock::audio)
        show.showTime = playedSeconds();
    else if (show.clock == ShowClock::wall)
        show.showTime += wallStep;
}

void showFrame(void* user) {
    WebShow& show = *static_cast<WebShow*>(user);
    mixAhead();
    advanceClock(show);
    ++show.frames;
    if (show.showTime >= kShowEnd) stopShow(show);
}

WebShow webShow;  // the page calls in through the C functions below, which carry no state

}  // namespace

extern "C" {

// Data.rar is in the file system: loads the music. 1 when it could be read; without it
// the show runs silent.
EMSCRIPTEN_KEEPALIVE int meadowDataReady() {
    if (webShow.song != nullptr) return 1;
    webShow.song = loadModule(kMusicPath);
    if (webShow.song == nullptr)
        std::fprintf(stderr, "meadow: cannot read Sounds/laubwald.xm from Data.rar; the show runs silent\n");
    return webShow.song != nullptr ? 1 : 0;
}

// Starts the show from its beginning. Called from the viewer's click, tap or key press,
// so the browser lets the audio device start.
EMSCRIPTEN_KEEPALIVE void meadowStart() {
    WebShow& show = webShow;
    if (show.running) return;
    if (!show.outputOpen && show.song != nullptr) {
        // Stays open until the page goes; later starts reuse it.
        show.audible = openWaveOut(kShowMixRate);
        show.outputOpen = true;
    }
    const bool playing = show.song != nullptr && playSong(show.song);
    show.clock = playing && show.audible ? ShowClock::waitingForAudio : ShowClock::wall;
    show.showTime = 0.0;
    show.frames = 0;
    show.startedAt = show.lastWall = wallSeconds();
    show.running = true;
    emscripten_set_main_loop_arg(showFrame, &show, 0, 0);
}

// Ends the show early (Escape).
EMSCRIPTEN_KEEPALIVE void meadowStop() { stopShow(webShow); }

// For meadowStatus() on the page.
EMSCRIPTEN_KEEPALIVE double meadowShowTime() { return webShow.showTime; }
EMSCRIPTEN_KEEPALIVE double meadowAudioSeconds() { return playedSeconds(); }
EMSCRIPTEN_KEEPALIVE uint32_t meadowFrames() { return webShow.frames; }
EMSCRIPTEN_KEEPALIVE int meadowRunning() { return webShow.running ? 1 : 0; }

}  // extern "C"

int main() {
    // Everything happens in the calls from the page; the runtime stays alive after main.
    return 0;
}
