// The show in a web page. The page (Tools/Web/index.html) fetches Data.rar and the font
// into the program's in-memory file system, calls meadowDataReady (which reads the show
// and opens WebGL 1 on the page's canvas), and once the viewer clicks, taps or presses a
// key (browsers keep audio off until then) calls meadowStart. The show then runs in the
// browser's animation frames, drawn by the gles2 renderer at the canvas's size, until its
// end or meadowStop (Escape); the page then shows its start screen again (meadowShowEnded),
// and the next meadowStart starts a fresh show in the same page (startShow puts every
// run's state back). The page's controls call in too: meadowSeek brings picture and
// music to a moment (the picture to a frame of a 60-fps capture, the music rebuilt there
// without mixing what comes before), meadowPause holds both (the audio context is
// suspended, so the clock that follows it holds too), meadowMute silences the music while
// it runs on. meadowHoldFrame draws one frame exactly as a capture at a fixed step would,
// for the tests. When the browser takes the WebGL context away the show goes
// on unseen (meadowGraphicsLost) and is drawn again once it is back (meadowGraphicsRestored).
//
// Threads: the browser's main thread only. The program is built without threads, so the
// music is mixed ahead from the frame callback into the ring the audio device plays;
// threads would need the page served cross-origin isolated.
// Clock: once the music sounds, the show's time is the music as the listener hears it:
// the audio context's clock since the first sample of the song was due at the output,
// less the latency behind it. So the picture follows the music even when the tab
// stutters, and waits with it. Until the music sounds the show holds its first frame for
// a moment, then runs on the wall clock (no device, or a browser that keeps the audio off
// or starts it late); music that starts after that takes the clock back, the picture
// slowing down until the music has caught up with it rather than jumping back.
#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>

#include "Demo/smoothedSeconds.h"
#include "Show/sceneFrame.h"
#include "Show/timeline.h"
#include "Files/Files.h"
#include "Sound/Sound.h"

namespace {

// How long the show waits for a started device to sound before it takes the wall clock
// instead.
constexpr double kAudioStartGrace = 1.5;
// Following the music: a difference up to kFollowSnap is taken in by kFollowGain of it a
// frame; the picture runs at most one frame past the music heard (so it waits when the
// music stalls), and catches up at once when it is further behind.
constexpr double kFollowSnap = 0.1;
constexpr double kFollowGain = 0.15;
constexpr double kOneFrame = 1.0 / 60.0;
// A picture ahead of the music by more than kFollowSnap (the music started late, after
// the wall clock took over) runs slower by its lead over kEaseSeconds (held while the
// lead is longer), so it eases into step with the music within about a second.
constexpr double kEaseSeconds = 0.5;
// The longest the audio context's clock is carried on between its steps.
constexpr double kContextStep = 0.05;
// A browser shows what an animation frame drew some frames later, after its compositor
// and the swap; the page has no way to learn when. The picture is drawn for that moment,
// taken as kDisplayFrames of the page's own (smoothed) frame interval.
constexpr double kDisplayFrames = 2.5;
// The most the wall clock advances in one frame: after a pause (hidden tab) the show
// goes on where it stopped instead of jumping.
constexpr double kLongestWallStep = 0.25;

enum class ShowClock { waitingForAudio, audio, wall };

struct WebShow {
    std::unique_ptr<Show> show;  // made by meadowDataReady, kept until the page goes
    bool graphics = false;       // the gles2 renderer runs in the canvas's context
    bool contextLost = false;    // the browser took the context; nothing is drawn until it is back
    Song* song = nullptr;        // loaded by meadowDataReady, owned here until the page goes
    bool outputOpen = false;
    bool audible = false;  // the output is a real device, not the silent stand-in
    bool running = false;
    bool paused = false;     // picture and music hold; the audio context is suspended
    bool loop = false;       // the end starts the show over instead of ending it
    int64_t seekFrame = -1;  // the frame of kOnScreenSeekRate drawn next after a seek, or -1
    ShowClock clock = ShowClock::wall;
    double showTime = 0.0;   // seconds of the show
    double heard = -1.0;     // seconds of music heard at the last frame; negative before the first
    double startedAt = 0.0;  // wall clock of meadowStart, seconds
    double lastWall = 0.0;   // wall clock of the previous frame (the page's clock), seconds
    double previousShowTime = 0.0;  // the show time the previous frame was drawn for
    SmoothedSeconds frameInterval{1.0 / 60.0};  // the time between the page's frames
    uint32_t frames = 0;    // frames drawn since meadowStart
    int64_t holdFrame = 0;  // meadowHoldFrame: the fixed step to draw
    int holdRate = 60;      // meadowHoldFrame: steps per second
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

// The simulation always steps; the drawing only while there is a context. False when
// nothing was drawn.
bool drawFrame(WebShow& web, double showTime, double frameTime) {
    if (!web.graphics || web.contextLost) {
        advanceScene(*web.show, showTime, frameTime);
        applyFireRules(*web.show, showTime);
        return false;
    }
    int width = 0, height = 0;
    fitCanvas(width, height);
    drawShowFrame(*web.show, showTime, frameTime, width, height);
    return true;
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

// Watches the audio callbacks (once, when the output has opened). The script processor
// plays what a callback wrote from the callback's playbackTime on (one buffer after the
// context's time at the callback: the buffer queued ahead of the listener), so each
// callback in which the device took music ties a point of the music to the context's
// clock. The latest tie counts: when the page was too busy for a callback, the music
// paused there and the context's clock did not.
// SDL's callback for the page runs inside the script processor's, on this thread.
void watchAudioStart() {
    // The macro's argument is JavaScript, which the C++ formatter would break.
    // clang-format off
    EM_ASM({
        const SDL2 = Module["SDL2"];
        const node = SDL2 && SDL2.audio && SDL2.audio.scriptProcessorNode;
        if (!node || Module.meadowAudio) return;
        const watch = Module.meadowAudio = { start: null };
        watch.offset = 0;
        watch.contextTime = -1;
        watch.contextTimeAt = 0;
        const original = node.onaudioprocess;
        node.onaudioprocess = function (event) {
            const before = Module["_meadowTakenSeconds"]();
            original(event);
            const after = Module["_meadowTakenSeconds"]();
            if (after <= before) return;
            const at = typeof event.playbackTime === "number" ? event.playbackTime
                                                              : SDL2.audioContext.currentTime;
            if (watch.start === null) {
                watch.start = at;
                watch.takenAtStart = before;
            }
            watch.tieContext = at;
            watch.tieMusic = before - watch.takenAtStart;
            watch.tieEnd = after - watch.takenAtStart;
        };
    });
    // clang-format on
}

// The music starts over at `songSeconds` of the song: its first sample there is awaited.
void forgetAudioStart(double songSeconds) {
    // clang-format off
    EM_ASM({
        if (!Module.meadowAudio) return;
        Module.meadowAudio.start = null;
        Module.meadowAudio.offset = $0;
    }, songSeconds);
    // clang-format on
}

// Suspended, the audio context neither plays nor takes music and its clock stops, so the
// music heard holds exactly where the music stopped. While held, a resume from elsewhere
// (the runtime resumes a suspended context on the first key or click) is undone.
void suspendAudio(bool suspend) {
    // clang-format off
    EM_ASM({
        const context = Module["SDL2"] && Module["SDL2"].audioContext;
        if (!context) return;
        context.meadowHeld = !!$0;
        if (!context.meadowGuarded) {
            context.meadowGuarded = true;
            context.addEventListener("statechange", () => {
                if (context.meadowHeld && context.state === "running") context.suspend();
            });
        }
        const done = $0 ? context.suspend() : context.resume();
        if (done && done.catch) done.catch(() => {});
        // The clock carried on between the context's steps starts from its time again.
        if (Module.meadowAudio) Module.meadowAudio.contextTime = -1;
    }, suspend);
    // clang-format on
}

// Seconds of the song the listener hears now: where the music started in the song, and
// the music played since, from the latest callback's tie to the context's clock (never
// past the end of what the device took). Negative until the first sample from there is
// due. The context's clock moves in steps of the audio thread's blocks (about 10 ms in
// Firefox); between them it runs on with the page's clock, for at most kContextStep, so
// a stopped context stops it too.
// The context's baseLatency (its own buffering on the way to the sound system, as SDL's
// buffer is the native program's) is taken off. Its outputLatency is not: that counts
// the sound server's buffering, which the native program cannot see either, and taking
// it off as well put the page's picture about 50 ms behind the native program's
// against the same sound.
double heardMusicSeconds() {
    // clang-format off
    return EM_ASM_DOUBLE({
        const watch = Module.meadowAudio;
        const context = Module["SDL2"] && Module["SDL2"].audioContext;
        if (!watch || watch.start === null || !context) return -1;
        const now = performance.now() / 1000;
        if (context.currentTime !== watch.contextTime) {
            watch.contextTime = context.currentTime;
            watch.contextTimeAt = now;
        }
        const contextNow = watch.contextTime + Math.min(now - watch.contextTimeAt, $0)
                           - (context.baseLatency > 0 ? context.baseLatency : 0);
        if (contextNow < watch.start) return -1;
        const played = Math.min(watch.tieMusic + contextNow - watch.tieContext, watch.tieEnd);
        return watch.offset + Math.max(played, 0);
    }, kContextStep);
    // clang-format on
}

// The show's time a wall step later, following the music heard (never backwards).
double followMusic(double showTime, double heard, double wallStep) {
    const double predicted = showTime + wallStep;
    const double difference = heard - predicted;
    if (difference > kFollowSnap) return heard;
    if (difference < -kFollowSnap) {
        const double rate = 1.0 + difference / kEaseSeconds;
        return showTime + (rate > 0.0 ? wallStep * rate : 0.0);
    }
    const double followed = std::min(predicted + difference * kFollowGain, heard + kOneFrame);
    return std::max(showTime, followed);
}

void advanceClock(WebShow& show) {
    const double now = wallSeconds();
    const double wallStep = now - show.lastWall < kLongestWallStep ? now - show.lastWall : kLongestWallStep;
    show.lastWall = now;
    show.frameInterval.note(wallStep);
    const double heard = show.audible ? heardMusicSeconds() : -1.0;
    show.heard = heard;
    if (show.clock != ShowClock::audio && heard >= 0.0) {
        // The first sound after a grace without it: the wall clock's time hands over gently.
        if (show.clock == ShowClock::wall)
            std::printf("meadow: the music started late; the picture eases into step with it\n");
        show.clock = ShowClock::audio;
    } else if (show.clock == ShowClock::waitingForAudio && now - show.startedAt > kAudioStartGrace) {
        show.clock = ShowClock::wall;
    }
    if (show.clock == ShowClock::audio)
        show.showTime = followMusic(show.showTime, heard >= 0.0 ? heard : show.showTime, wallStep);
    else if (show.clock == ShowClock::wall)
        show.showTime += wallStep;
}

// The music from `seconds` of the song on, and the show's clock waiting for it. A running
// show whose sound never came keeps the wall clock (the music takes it when it sounds)
// rather than holding its picture at every seek.
void startMusic(WebShow& web, double seconds) {
    forgetAudioStart(seconds);
    const auto frame = static_cast<int64_t>(std::llround(seconds * kShowMixRate));
    const bool playing = web.song != nullptr && playSongFrom(web.song, frame);
    const bool soundless = web.running && web.clock == ShowClock::wall;
    web.clock = playing && web.audible && !soundless ? ShowClock::waitingForAudio : ShowClock::wall;
    web.heard = -1.0;
    web.startedAt = web.lastWall = wallSeconds();
}

// Brings the show to `seconds` (clamped to the show), from a fresh start when `fromStart`:
// the simulation to the frame of kOnScreenSeekRate at or before it, drawn next, and the music to
// that frame's time.
void seekTo(WebShow& web, double seconds, bool fromStart) {
    if (fromStart) startShow(*web.show);
    web.seekFrame = seekShowOnScreen(*web.show, seconds);
    web.showTime = web.previousShowTime = frameTime(kOnScreenSeekRate, web.seekFrame);
    startMusic(web, web.showTime);
}

void showFrame(void* user) {
    WebShow& show = *static_cast<WebShow*>(user);
    mixAhead();
    if (show.seekFrame >= 0) {
        // The frame a capture draws there, also while paused; the clocks go on from it.
        if (show.graphics && !show.contextLost) {
            int width = 0, height = 0;
            fitCanvas(width, height);
            drawShowStep(*show.show, kOnScreenSeekRate, show.seekFrame, width, height);
            ++show.frames;
        }
        show.seekFrame = -1;
        show.lastWall = wallSeconds();
        if (show.clock == ShowClock::waitingForAudio) show.startedAt = show.lastWall;
        return;
    }
    if (show.paused) {
        // Nothing moves, nothing is drawn: the canvas keeps the last frame.
        show.lastWall = wallSeconds();
        if (show.clock == ShowClock::waitingForAudio) show.startedAt = show.lastWall;
        return;
    }
    advanceClock(show);
    if (show.showTime >= kShowEnd) {
        if (show.loop) {
            seekTo(show, 0.0, true);
            return;
        }
        stopShow(show);
        return;
    }
    // Only music heard wants the picture on time; a waiting picture holds its frame.
    const double lead = show.clock == ShowClock::audio ? kDisplayFrames * show.frameInterval.seconds() : 0.0;
    const double seen = show.showTime + lead;
    const double drawn = std::max(std::min(seen, kShowEnd), show.previousShowTime);
    if (drawFrame(show, drawn, drawn - show.previousShowTime)) ++show.frames;
    show.previousShowTime = drawn;
}

// meadowHoldFrame's frame, in an animation frame of the browser: the show seeks to it
// by its simulation alone and draws it.
void holdStep(void* user) {
    WebShow& web = *static_cast<WebShow*>(user);
    const FrameRate rate{web.holdRate, 1};
    const bool drawable = web.graphics && !web.contextLost;
    if (drawable) {
        int width = 0, height = 0;
        fitCanvas(width, height);
        drawShowStep(*web.show, rate, web.holdFrame, width, height);
    } else {
        seekShow(*web.show, rate, web.holdFrame);
    }
    web.showTime = static_cast<double>(web.holdFrame) / web.holdRate;
    web.frames = drawable ? 1 : 0;
    emscripten_cancel_main_loop();
    if (drawable) {
        std::printf("meadow: frame ready\n");
    } else {
        // clang-format off
        EM_ASM({ console.error("meadow: no frame: the WebGL context is lost"); });
        // clang-format on
    }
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
    show.window.setContextNeeds(rendererContextNeeds(RendererKind::gles2));
    web.graphics = show.window.create() && prepareGraphics(show, RendererKind::gles2);
    if (!web.graphics) std::fprintf(stderr, "meadow: WebGL is not available here; the show plays its music only\n");
    web.song = loadModule(show.archives, kShowMusicPath);
    if (web.song == nullptr) reportUnreadable(kUnreadableMusic);
    return web.song != nullptr ? 1 : 0;
}

// Draws the frame at `seconds` exactly as a capture at `framesPerSecond` does (the show
// seeks there on that step, so the particles and the leaf match), then leaves it on the
// canvas and logs "meadow: frame ready", or an error when the context is lost. No music.
// 0 (and nothing held) without WebGL.
EMSCRIPTEN_KEEPALIVE int meadowHoldFrame(double seconds, int framesPerSecond) {
    WebShow& web = webShow;
    if (!web.show || web.running || framesPerSecond < 1 || !web.graphics) return 0;
    startShow(*web.show);
    web.holdFrame = static_cast<int64_t>(std::llround(seconds * framesPerSecond));
    web.holdRate = framesPerSecond;
    web.running = true;
    emscripten_set_main_loop_arg(holdStep, &web, 0, 0);
    return 1;
}

// Starts a fresh show at `fromSeconds` (0: its beginning), also after an earlier one in
// the page; with `loop` non-zero its end starts it over, for ever. Called from the
// viewer's click, tap or key press, so the browser lets the audio device start.
EMSCRIPTEN_KEEPALIVE void meadowStart(double fromSeconds, int loop) {
    WebShow& show = webShow;
    if (show.running || !show.show) return;
    startShow(*show.show);
    if (!show.outputOpen && show.song != nullptr) {
        // Stays open until the page goes; later starts reuse it.
        show.audible = openWaveOut(kShowMixRate);
        show.outputOpen = true;
        if (show.audible) watchAudioStart();
    }
    if (show.paused) suspendAudio(false);
    show.paused = false;
    show.loop = loop != 0;
    show.frames = 0;
    seekTo(show, std::isfinite(fromSeconds) ? fromSeconds : 0.0, false);
    show.running = true;
    emscripten_set_main_loop_arg(showFrame, &show, 0, 0);
}

// A running show to `seconds` (clamped to 0..the end); 0 from its start (Home), which
// puts every run's state back first.
EMSCRIPTEN_KEEPALIVE void meadowSeek(double seconds) {
    WebShow& web = webShow;
    if (!web.running || !std::isfinite(seconds)) return;
    seekTo(web, seconds, seconds <= 0.0);
}

// Non-zero holds picture and music where they are; zero lets both go on from there.
EMSCRIPTEN_KEEPALIVE void meadowPause(int pause) {
    WebShow& web = webShow;
    if (!web.running || (pause != 0) == web.paused) return;
    web.paused = pause != 0;
    suspendAudio(web.paused);
}

// Non-zero sounds silence while the music runs on; kept for later shows in the page.
EMSCRIPTEN_KEEPALIVE void meadowMute(int mute) { setWaveOutMuted(mute != 0); }

// The act marks for the page's scrub bar: the start of act `index` (1 for the second),
// seconds, or -1 past the last; index 0 is the show's length.
EMSCRIPTEN_KEEPALIVE double meadowTimeline(int index) {
    if (index == 0) return kShowEnd;
    const auto act = static_cast<size_t>(index - 1);
    return index > 0 && act < std::size(kActStartSeconds) ? kActStartSeconds[act] : -1.0;
}

// Ends the show early (Escape).
EMSCRIPTEN_KEEPALIVE void meadowStop() { stopShow(webShow); }

// The browser took the WebGL context: the renderer's objects are gone with it. Drawing
// stops (the show goes on), and the renderer is let go while its calls do nothing.
EMSCRIPTEN_KEEPALIVE void meadowGraphicsLost() {
    WebShow& web = webShow;
    if (!web.graphics || web.contextLost) return;
    web.contextLost = true;
    web.show->font.renderer = nullptr;
    web.show->renderer.reset();
}

// The context is back, empty: the renderer and everything it holds are made again and
// the show is drawn from the next frame. 0 when that fails (nothing is drawn then).
EMSCRIPTEN_KEEPALIVE int meadowGraphicsRestored() {
    WebShow& web = webShow;
    if (!web.contextLost) return web.graphics ? 1 : 0;
    web.contextLost = false;
    web.graphics = prepareGraphics(*web.show, RendererKind::gles2);
    return web.graphics ? 1 : 0;
}

// For meadowStatus() on the page.
EMSCRIPTEN_KEEPALIVE int meadowHasGraphics() { return webShow.graphics && !webShow.contextLost ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE double meadowShowTime() { return webShow.showTime; }
// The music heard at the last frame (what the show's clock followed there), and the music
// the device has taken (ahead of it by the buffers between).
EMSCRIPTEN_KEEPALIVE double meadowAudioSeconds() { return std::max(webShow.heard, 0.0); }
EMSCRIPTEN_KEEPALIVE double meadowTakenSeconds() { return playedSeconds(); }
// The page's clock (performance.now(), in seconds) at the last frame.
EMSCRIPTEN_KEEPALIVE double meadowFrameAt() { return webShow.lastWall; }
EMSCRIPTEN_KEEPALIVE uint32_t meadowFrames() { return webShow.frames; }
EMSCRIPTEN_KEEPALIVE int meadowRunning() { return webShow.running ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int meadowPaused() { return webShow.paused ? 1 : 0; }

}  // extern "C"

int main() {
    // Everything happens in the calls from the page; the runtime stays alive after main.
    return 0;
}
