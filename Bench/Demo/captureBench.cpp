// How long a capture of the whole show to video takes, against the show's own length.
// Run from the build folder, beside meadow and Data.rar: ./meadow-capture-bench
//
// Target: the whole show to MP4 at 800 × 600, 60 frames per second, within the show's
// length (realTimeFactor <= 1.0) on two cores with Mesa's software renderer. The
// 1920 × 1080 figure is reported beside it. The machine may be shared, so beside the
// wall time come the CPU seconds and the load: "cpuSeconds" is the capture and its
// encoder together (on a busy machine, cpuSeconds / cores is the floor of the wall time
// the same capture would take on an idle one), split as meadow's own ("drawCpu":
// drawing, reading back, converting) and the encoder's ("encoderCpu": H.264 and AAC).
// "drawingWaited" is how long the drawing thread waited for the writer, and
// "writerWaited" how long the writer waited for the encoder to take frames: when the
// first is large, the encoder is what holds the capture back. "load1" is the one-minute
// load average at the start and "mbitPerSecond" the file's mean bit rate.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Show/timeline.h"
#include "Tests/Support/scratchFolder.h"

namespace {

double childCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The figures of meadow's last line on stderr after a capture; false when it is missing.
bool readCaptureReport(const std::filesystem::path& log, benchmark::State& state) {
    std::ifstream in(log);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t at = text.rfind("meadow: captured ");
    if (at == std::string::npos) return false;
    long long frames = 0;
    double wall = 0, factor = 0, draw = 0, encoder = 0, drawingWaited = 0, writerWaited = 0;
    if (std::sscanf(text.c_str() + at,
                    "meadow: captured %lld frames in %lf s, %lf of their length; CPU %lf s here, %lf s in the "
                    "encoder; the drawing waited %lf s for the writer, the writer %lf s for the encoder",
                    &frames, &wall, &factor, &draw, &encoder, &drawingWaited, &writerWaited) != 7)
        return false;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["drawCpu"] = draw;
    state.counters["encoderCpu"] = encoder;
    state.counters["drawingWaited"] = drawingWaited;
    state.counters["writerWaited"] = writerWaited;
    return true;
}

void captureWholeShow(benchmark::State& state, const char* size) {
    if (!std::filesystem::exists("meadow") || !std::filesystem::exists("Data.rar")) {
        state.SkipWithError("run from the build folder: meadow and Data.rar are not here");
        return;
    }
    // In a folder of this run's own: a second bench beside it cannot overwrite the video.
    const std::filesystem::path folder = testsupport::scratchFolder();
    const std::string video = (folder / "capture-bench.mp4").string();
    const std::filesystem::path log = folder / "capture-bench.log";
    const std::string command = std::string("./meadow --fps 60 --size ") + size + " --video '" + video + "' 2>'" +
        log.string() + "'";
    for (auto _ : state) {
        double load[1] = {0.0};
        getloadavg(load, 1);
        const double cpuBefore = childCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the capture failed");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["realTimeFactor"] = seconds / kShowEnd;
        state.counters["cpuSeconds"] = childCpuSeconds() - cpuBefore;
        state.counters["load1"] = load[0];
        std::error_code error;
        const auto bytes = static_cast<double>(std::filesystem::file_size(video, error));
        state.counters["megabytes"] = bytes / 1e6;
        state.counters["mbitPerSecond"] = bytes * 8.0 / kShowEnd / 1e6;
        if (!readCaptureReport(log, state)) state.SkipWithError("meadow printed no capture report");
    }
    std::filesystem::remove(video);
    std::filesystem::remove(log);
}

}  // namespace

BENCHMARK_CAPTURE(captureWholeShow, size800x600, "800x600")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(captureWholeShow, size1920x1080, "1920x1080")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
