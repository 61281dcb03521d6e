// The show in a web page. The page (Tools/Web/index.html) fetches Data.rar and the font
// into the program's in-memory file system, calls meadowDataReady (which reads the show
// and opens WebGL 1 on the page's canvas), and once the viewer clicks, taps or presses a
// key (browsers keep audio off until then) calls meadowStart. The show then runs in the
// browser's animation frames, drawn by the gles2 renderer at the canvas's size, until its
// end or meadowStop (Escape); the page then reloads to its start screen
// (meadowShowEnded). meadowHoldFrame draws one frame exactly as a capture at a fixed
// step would, for the tests.
//
// Threads: the browser's main thread only. The program is built without threads, so the
// music is mixed ahead from the frame callback into the ring the audio device plays;
// threads would need the page served cross-origin isolated.
// Clock: once the music sounds, the show's time is what the device has played, so the
// picture follows the music even when the tab stutters; without sound (no device, or a
// browser that keeps the audio off) it runs on the wall clock.
#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "Show/sceneFrame.h"
#include "Show/timeline.h"
#include "Files/Files.h"
#include "Sound/Sound.h"

namespace {

// How long the show waits for a started device to report played samples before it
// takes the wall clock instead.
constexpr double kAudioStartGrace = 1.5;
// The most the wall clock advances in one frame: after a pause (hidden tab) the show
// goes on where it stopped instead of jumping.
constexpr double kLongestWallStep = 0.25;

enum class ShowClock { waitingForAudio, audio, wall };

struct WebShow {
    std::unique_ptr<Show> show;  // made by meadowDataReady, kept until the page goes
    bool graphics = false;       // the gles2 renderer runs in the canvas's context
    Song* song = nullptr;        // loaded by meadowDataReady, owned here until the page goes
    bool outputOpen = false;
    bool audible = false;  // the output is a real device, not the silent stand-in
    bool running = false;
    ShowClock clock = ShowClock::wall;
    double showTime = 0.0;   // seconds of the show
    double startedAt = 0.0;  // wall clock of meadowStart, seconds
    double lastWall = 0.0;   // wall clock of the previous frame, seconds
    double previousShowTime = 0.0;
    uint32_t frames = 0;                 // frames drawn since meadowStart
    int64_t holdNext = 0, holdLast = 0;  // meadowHoldFrame: the next and the last fixed step
    int holdRate = 60;                   // meadowHoldFrame: steps per second
};

// The canvas's drawing buffer follows its size on the page (CSS pixels times the
// device's pixel ratio), so the picture is drawn at the size it is shown.
void fitCanvas(int& width, int& height) {
    double cssWidth = 0.0, cssHeight = 0.0;
    emscripten_get_element_css_size("#canvas", &cssWidth, &cssHeight);
    const double ratio = emscripten_get_device_pixel_ratio();
    width = static_cast<int>(std::lround(cssWidth * ratio));
    height = static_cast<int>(std::lround(cssHeight * ratio));
    if (width < 1 || height < 1) width = 800, height = 600;
    int current[2] = {0, 0};
    emscripten_get_canvas_element_size("#canvas", &current[0], &current[1]);
    if (current[0] != width || current[1] != height) emscripten_set_canvas_element_size("#canvas", width, height);
}

void drawFrame(WebShow& web, double showTime, double frameTime) {
    if (!web.graphics) return;
    int width = 0, height = 0;
    fitCanvas(width, height);
    web.show->renderer->beginFrame(width, height, kSkyColor);
    drawSceneFrame(*web.show, showTime, frameTime);
}

double wallSeconds() { return emscripten_get_now() / 1000.0; }

void stopShow(WebShow& show) {
    if (!show.running) return;
    show.running = false;
    emscripten_cancel_main_loop();
    if (show.song != nullptr) stopSong(show.song);
    // The macro's argument is JavaScript, which the C++ formatter would break.
    // clang-format off
    EM_ASM({
        if (typeof meadowShowEnded === "function") meadowShowEnded();
    });
    // clang-format on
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
    if (show.showTime >= kShowEnd) {
        stopShow(show);
        return;
    }
    drawFrame(show, show.showTime, show.showTime - show.previousShowTime);
    show.previousShowTime = show.showTime;
    ++show.frames;
}

// One animation frame's share of meadowHoldFrame's fixed steps.
void holdStep(void* user) {
    WebShow& web = *static_cast<WebShow*>(user);
    constexpr int kStepsPerAnimationFrame = 8;
    for (int i = 0; i < kStepsPerAnimationFrame && web.holdNext <= web.holdLast; ++i, ++web.holdNext)
        drawFrame(web, static_cast<double>(web.holdNext) / web.holdRate, web.holdNext == 0 ? 0.0 : 1.0 / web.holdRate);
    web.showTime = static_cast<double>(web.holdNext - 1) / web.holdRate;
    web.frames = static_cast<uint32_t>(web.holdNext);
    if (web.holdNext <= web.holdLast) return;
    emscripten_cancel_main_loop();
    std::printf("meadow: frame ready\n");
}

WebShow webShow;  // the page calls in through the C functions below, which carry no state

}  // namespace

extern "C" {

// Data.rar and the font are in the file system: reads the show, opens WebGL on the canvas
// and loads the music. 1 when the music could be read; without it the show runs silent.
EMSCRIPTEN_KEEPALIVE int meadowDataReady() {
    WebShow& web = webShow;
    if (web.show) return 1;
    web.show = std::make_unique<Show>();
    Show& show = *web.show;
    prepareShow(show, false);
    for (const UnreadableAsset& asset : show.unreadable) reportUnreadable(asset);
    // SDL listens to the keys on the canvas only; the page handles the rest.
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
    web.graphics = show.window.create() && prepareGraphics(show, RendererKind::gles2);
    if (!web.graphics) std::fprintf(stderr, "meadow: WebGL is not available here; the show plays its music only\n");
    web.song = loadModule(kShowMusicPath);
    if (web.song == nullptr) reportUnreadable(kUnreadableMusic);
    return web.song != nullptr ? 1 : 0;
}

// Draws the frame at `seconds` exactly as a capture at `framesPerSecond` does (every
// frame from 0 at the fixed step, so the particles and the leaf match), then leaves it on
// the canvas and logs "meadow: frame ready". No music. The steps are spread over the
// browser's animation frames: hundreds of frames in one go stall the page's GPU process.
EMSCRIPTEN_KEEPALIVE void meadowHoldFrame(double seconds, int framesPerSecond) {
    WebShow& web = webShow;
    if (!web.show || web.running || framesPerSecond < 1) return;
    prepareFallingLeaf(*web.show);
    web.holdNext = 0;
    web.holdLast = static_cast<int64_t>(std::llround(seconds * framesPerSecond));
    web.holdRate = framesPerSecond;
    web.running = true;
    emscripten_set_main_loop_arg(holdStep, &web, 0, 0);
}

// Starts the show from its beginning. Called from the viewer's click, tap or key press,
// so the browser lets the audio device start.
EMSCRIPTEN_KEEPALIVE void meadowStart() {
    WebShow& show = webShow;
    if (show.running || !show.show) return;
    prepareFallingLeaf(*show.show);
    if (!show.outputOpen && show.song != nullptr) {
        // Stays open until the page goes; later starts reuse it.
        show.audible = openWaveOut(kShowMixRate);
        show.outputOpen = true;
    }
    const bool playing = show.song != nullptr && playSong(show.song);
    show.clock = playing && show.audible ? ShowClock::waitingForAudio : ShowClock::wall;
    show.showTime = show.previousShowTime = 0.0;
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
