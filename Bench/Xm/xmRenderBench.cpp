// Speed of `meadow-xm render` as a whole process (start-up, loading, replay, mixing,
// conversion to 16-bit PCM and WAV writing) on a 16-channel module whose channels all hold
// looping samples, against the show's own replay of the same module in this process (the
// audio output's block renderer on one thread, as the device is fed, into a sink that
// keeps nothing), measured in the same run so that the machine's load weighs on both
// alike. Reports seconds of music per second of wall time ("realtime") and per second of
// CPU time (user + system, "cpu_realtime") for each, the process's share of the replay's
// speed, the offline render's own speed on two threads ("shared_replay"), the cost of a
// process that loads the module and renders nothing, and the load average around the run.
// The tool's samples must be the replay's, bit for bit, or the benchmark fails. The files
// live in a folder of the run's own.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Files/Files.h"
#include "Sound/Sound.h"
#include "Tests/Support/scratchFolder.h"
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

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double cpuSecondsOf(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct ProcessRun {
    bool succeeded;
    double wallSeconds;
    double cpuSeconds;  // user + system of the process alone
};

// Runs the tool without a shell, so that only the tool's own start-up is timed.
ProcessRun runTool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {false, 0.0, 0.0};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return {false, 0.0, 0.0};
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, secondsSince(start), cpuSecondsOf(usage)};
}

double loadAverage() {
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

void BM_RenderProcessAgainstReplay(benchmark::State& state) {
    const std::string module = testsupport::scratchPath("render-bench.xm");
    const std::string wav = testsupport::scratchPath("render-bench.wav");
    if (!writeXmFile(heldChannelsSong(), module.c_str())) {
        state.SkipWithError("cannot write the module");
        return;
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", kSeconds);
    const std::vector<std::string> render = {MEADOW_XM_TOOL, "render", module, wav, "--seconds", seconds};
    const std::vector<std::string> loadOnly = {MEADOW_XM_TOOL, "render", module, wav, "--seconds", "0"};
    Song* song = loadModule(ArchivePlaces{}, module.c_str());
    if (song == nullptr) {
        state.SkipWithError("cannot load the module");
        return;
    }
    const int64_t frames = std::llround(kSeconds * kRate);
    const double loadBefore = loadAverage();
    double processSeconds = 0.0, processCpuSeconds = 0.0;
    double replaySeconds = 0.0, replayCpuSeconds = 0.0, sharedReplaySeconds = 0.0;
    double startSeconds = 0.0, startCpuSeconds = 0.0;
    for (auto _ : state) {
        const ProcessRun run = runTool(render);
        if (!run.succeeded) {
            state.SkipWithError("meadow-xm render failed");
            break;
        }
        processSeconds += run.wallSeconds;
        processCpuSeconds += run.cpuSeconds;
        const PcmSink keepNothing = [](const int16_t* pcm, int32_t) {
            benchmark::DoNotOptimize(pcm);
            return true;
        };
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        renderSongOffline(song, kRate, 0, frames, keepNothing, nullptr, RenderThreads::kOne);
        replayCpuSeconds += threadCpuSeconds() - cpuStart;
        replaySeconds += secondsSince(start);
        const auto sharedStart = std::chrono::steady_clock::now();
        renderSongOffline(song, kRate, 0, frames, keepNothing);
        sharedReplaySeconds += secondsSince(sharedStart);
        const ProcessRun startOnly = runTool(loadOnly);
        startSeconds += startOnly.wallSeconds;
        startCpuSeconds += startOnly.cpuSeconds;
    }
    // The last rendering must hold the replay's samples exactly (outside the timing).
    std::vector<int16_t> replayed;
    const bool same = renderSongOffline(
        song, kRate, 0, frames,
        [&](const int16_t* pcm, int32_t count) {
            replayed.insert(replayed.end(), pcm, pcm + 2 * int64_t{count});
            return true;
        },
        nullptr, RenderThreads::kOne);
    runTool(render);
    std::ifstream file(wav, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    freeSong(song);
    std::remove(module.c_str());
    std::remove(wav.c_str());
    if (!same || written.size() != 44 + replayed.size() * 2 ||
        std::memcmp(written.data() + 44, replayed.data(), replayed.size() * 2) != 0) {
        state.SkipWithError("the tool's samples differ from the replay's");
        return;
    }
    const double runs = double(state.iterations());
    const double music = runs * kSeconds;
    if (processSeconds > 0 && replaySeconds > 0 && processCpuSeconds > 0 && replayCpuSeconds > 0) {
        state.counters["process_realtime"] = music / processSeconds;
        state.counters["process_cpu_realtime"] = music / processCpuSeconds;
        state.counters["replay_realtime"] = music / replaySeconds;
        state.counters["replay_cpu_realtime"] = music / replayCpuSeconds;
        state.counters["shared_replay_realtime"] = music / sharedReplaySeconds;
        state.counters["process_share"] = replaySeconds / processSeconds;
        state.counters["process_ms_per_120s"] = processSeconds * 1000.0 / runs;
        state.counters["process_cpu_ms_per_120s"] = processCpuSeconds * 1000.0 / runs;
        state.counters["start_and_load_ms"] = startSeconds * 1000.0 / runs;
        state.counters["start_and_load_cpu_ms"] = startCpuSeconds * 1000.0 / runs;
        state.counters["load_average"] = (loadBefore + loadAverage()) / 2.0;
    }
}

BENCHMARK(BM_RenderProcessAgainstReplay)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
