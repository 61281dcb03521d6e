// How fast the show renders on this machine at 800 × 600 in capture mode, and what
// the scene logic alone costs per frame. Run from the folder that holds Data.rar
// (without it the meshes are empty and the figures mean little).
//
// Target: the whole show at 60 frames per second or better on the software renderer,
// so that a capture at the default step runs at least as fast as the show itself; and
// the gles2 renderer at 1.5 times the fixed renderer's frames per second or better
// (the fixed one spends most of its time in the smoothed wide-line outline). And a seek
// of the show's simulation to any time within 50 ms (BM_SeekShow).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include "Show/sceneFrame.h"

namespace {

constexpr int framesPerSecond = 60;

constexpr FrameRate kStep{framesPerSecond, 1};

// Frames per second of whole frames (simulation, drawing, rasterising) from `from` to
// `to` seconds of the show with a renderer of `kind`; with the particles alive at the end.
struct StretchRun {
    double fps = 0.0;
    double seconds = 0.0;
    size_t particles = 0;
    const char* error = nullptr;
};

StretchRun runStretch(double from, double to, RendererKind kind) {
    StretchRun run;
    Show show;
    prepareShow(show, false);
    show.window.setContextNeeds(rendererContextNeeds(kind));
    if (!show.window.create()) {
        run.error = "no OpenGL context";
        return run;
    }
    if (!prepareGraphics(show, kind)) {
        run.error = "the renderer cannot run in this context";
        return run;
    }
    auto frame = static_cast<int64_t>(std::ceil(from * framesPerSecond));
    seekShow(show, kStep, frame);
    const auto start = std::chrono::steady_clock::now();
    int64_t drawn = 0;
    for (; static_cast<double>(frame) / framesPerSecond < to; ++frame, ++drawn) {
        drawShowStep(show, kStep, frame, show.window.drawableWidth(), show.window.drawableHeight());
        show.window.swapBuffers();
        glFinish();
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.fps = static_cast<double>(drawn) / run.seconds;
    run.particles = show.run.rain.particles().size() + show.run.embers.particles().size();
    return run;
}

// The stretch from 40 s to 50 s is rain, embers turning to smoke, the tree greying.
void renderStretch(benchmark::State& state, double from, double to, RendererKind kind) {
    if (!std::filesystem::exists("Data.rar")) state.SetLabel("no Data.rar here: empty meshes");
    for (auto _ : state) {
        const StretchRun run = runStretch(from, to, kind);
        if (run.error != nullptr) {
            state.SkipWithError(run.error);
            return;
        }
        state.SetIterationTime(run.seconds);
        state.counters["fps"] = run.fps;
        state.counters["particles"] = static_cast<double>(run.particles);
    }
}

void BM_RenderRainAndSmoke40To50(benchmark::State& state) { renderStretch(state, 40.0, 50.0, RendererKind::fixed); }
BENCHMARK(BM_RenderRainAndSmoke40To50)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_RenderWholeShow(benchmark::State& state) { renderStretch(state, 0.0, kShowEnd, RendererKind::fixed); }
BENCHMARK(BM_RenderWholeShow)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_RenderWholeShowGles2(benchmark::State& state) { renderStretch(state, 0.0, kShowEnd, RendererKind::gles2); }
BENCHMARK(BM_RenderWholeShowGles2)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Both renderers over the whole show one after the other, twice in alternation so a
// change of load between them weighs on both: the ratio of the gles2 renderer's frames
// per second to the fixed one's (target 1.5 or more) comes from the same run.
void BM_RenderWholeShowRendererRatio(benchmark::State& state) {
    if (!std::filesystem::exists("Data.rar")) state.SetLabel("no Data.rar here: empty meshes");
    for (auto _ : state) {
        double seconds[2] = {0.0, 0.0};  // fixed, gles2
        double frames[2] = {0.0, 0.0};
        for (int round = 0; round < 2; ++round)
            for (const RendererKind kind : {RendererKind::fixed, RendererKind::gles2}) {
                const StretchRun run = runStretch(0.0, kShowEnd, kind);
                if (run.error != nullptr) {
                    state.SkipWithError(run.error);
                    return;
                }
                const int slot = kind == RendererKind::fixed ? 0 : 1;
                seconds[slot] += run.seconds;
                frames[slot] += run.fps * run.seconds;
            }
        state.SetIterationTime(seconds[0] + seconds[1]);
        const double fixedFps = frames[0] / seconds[0];
        const double gles2Fps = frames[1] / seconds[1];
        state.counters["fixedFps"] = fixedFps;
        state.counters["gles2Fps"] = gles2Fps;
        state.counters["gles2OverFixed"] = gles2Fps / fixedFps;
    }
}
BENCHMARK(BM_RenderWholeShowRendererRatio)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Processor time of one frame's logic (tracks, leaf, particle updates, fire rules and
// the particles' eye-space sort), averaged over the whole show at 60 frames per second.
void BM_SceneLogicPerFrame(benchmark::State& state) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int64_t frames = 0;
    for (auto _ : state) {
        Show show;
        prepareShow(show, false);
        for (int64_t frame = 0; static_cast<double>(frame) / framesPerSecond < kShowEnd; ++frame, ++frames) {
            const double t = static_cast<double>(frame) / framesPerSecond;
            benchmark::DoNotOptimize(advanceScene(show, t, frame == 0 ? 0.0 : 1.0 / framesPerSecond));
            show.run.rain.computeEyePositions(identity);
            show.run.embers.computeEyePositions(identity);
            applyFireRules(show, t);
        }
    }
    state.counters["perFrame"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SceneLogicPerFrame)->Iterations(3)->Unit(benchmark::kMillisecond);

// Seeks of the simulation at 60 frames a second, no drawing: each of `targets` from a
// freshly prepared show (no checkpoints yet: the whole way from 0), and from 70 s back to
// 5 s (from the checkpoint the way to 70 s took). Target: 50 ms or less each, music
// included; every seek's milliseconds are reported ("ms_from0_at1" ...), the least of
// five tries, as the machine may be shared.
void BM_SeekShow(benchmark::State& state) {
    if (!std::filesystem::exists("Data.rar")) state.SetLabel("no Data.rar here: empty meshes");
    const double targets[] = {1.0, 10.0, 38.0, 60.0, 75.9};
    const auto frameAt = [](double t) { return static_cast<int64_t>(std::llround(t * framesPerSecond)); };
    const auto timed = [&](Show& show, double t) {
        const auto start = std::chrono::steady_clock::now();
        seekShow(show, kStep, frameAt(t));
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        double slowest = 0.0;
        constexpr int kTries = 5;
        for (const double t : targets) {
            double ms = 1e9;
            for (int i = 0; i < kTries; ++i) {
                Show show;
                prepareShow(show, false);
                ms = std::min(ms, timed(show, t));
            }
            slowest = std::max(slowest, ms);
            state.counters["ms_from0_at" + std::to_string(static_cast<int>(t))] = ms;
        }
        double back = 1e9;
        for (int i = 0; i < kTries; ++i) {
            Show show;
            prepareShow(show, false);
            seekShow(show, kStep, frameAt(70.0));
            back = std::min(back, timed(show, 5.0));
        }
        state.counters["ms_70_back_to_5"] = back;
        state.counters["slowest_ms"] = std::max(slowest, back);
    }
}
BENCHMARK(BM_SeekShow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
