// Speed of `meadow-xm render` as a whole process (start-up, loading, replay, mixing,
// conversion to 16-bit PCM and WAV writing) on a 16-channel module whose channels all hold
// looping samples, against the show's own replay of the same module in this process (the
// audio output's block renderer into a sink that keeps nothing), measured in the same run
// so that the machine's load weighs on both alike. Reports seconds of music per second of
// wall time ("realtime") for each and the process's share of the replay's speed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Sound/Sound.h"
#include "Xm/Xm.h"
#include "XmWriter/xmWriter.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kChannels = 16;
constexpr double kSeconds = 120.0;

// Every channel holds a looping note of its own instrument (forward on even channels,
// ping-pong on odd ones); the pattern jumps back to its second row, so no note restarts.
XmSongDesc heldChannelsSong() {
    XmSongDesc song;
    song.channels = kChannels;
    song.orders = {0};
    XmPatternDesc& pattern = song.addPattern(64);
    for (int c = 0; c < kChannels; ++c) {
        pattern.at(0, c) = {uint8_t(37 + (c * 5) % 36), uint8_t(c + 1), 0, 0, 0};
        const uint32_t length = 4000 + 997 * uint32_t(c);
        std::vector<int16_t> pcm(length);
        for (uint32_t i = 0; i < length; ++i) pcm[i] = int16_t(12000.0 * std::sin(double(i) * (0.05 + 0.01 * c)));
        XmSampleDesc& sample = song.addInstrument().addSample(pcm);
        sample.loopMode = c % 2 == 0 ? kXmLoopForward : kXmLoopPingPong;
        sample.loopStart = length / 4;
        sample.loopLength = length - length / 4;
        sample.volume = 48;
        sample.pan = uint8_t(16 * c);
    }
    pattern.at(63, 0).effect = kEffectPatternBreak;
    pattern.at(63, 0).parameter = 0x01;
    return song;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RenderProcessAgainstReplay(benchmark::State& state) {
    const std::string folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const std::string module = folder + "/meadow-render-bench.xm";
    const std::string wav = folder + "/meadow-render-bench.wav";
    if (!writeXmFile(heldChannelsSong(), module.c_str())) {
        state.SkipWithError("cannot write the module");
        return;
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", kSeconds);
    const std::string command = std::string(MEADOW_XM_TOOL) + " render " + module + " " + wav + " --seconds " + seconds;
    Song* song = loadModule(module.c_str());
    if (song == nullptr) {
        state.SkipWithError("cannot load the module");
        return;
    }
    const int64_t frames = std::llround(kSeconds * kRate);
    double processSeconds = 0.0;
    double replaySeconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("meadow-xm render failed");
            break;
        }
        processSeconds += secondsSince(start);
        start = std::chrono::steady_clock::now();
        renderSongOffline(song, kRate, 0, frames, [](const int16_t* pcm, int32_t) {
            benchmark::DoNotOptimize(pcm);
            return true;
        });
        replaySeconds += secondsSince(start);
    }
    freeSong(song);
    std::remove(module.c_str());
    std::remove(wav.c_str());
    const double music = double(state.iterations()) * kSeconds;
    if (processSeconds > 0 && replaySeconds > 0) {
        state.counters["process_realtime"] = music / processSeconds;
        state.counters["replay_realtime"] = music / replaySeconds;
        state.counters["process_share"] = replaySeconds / processSeconds;
        state.counters["process_ms_per_120s"] = processSeconds * 1000.0 / double(state.iterations());
    }
}

BENCHMARK(BM_RenderProcessAgainstReplay)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
