// How long a capture of the whole show to video takes, against the show's own length.
// Run from the build folder, beside meadow and Data.rar: ./meadow-capture-bench
//
// Target: the whole show to MP4 at 800 × 600, 60 frames per second, within the show's
// length (real-time factor <= 1.0) on two cores with Mesa's software renderer. The
// 1920 × 1080 figure is reported beside it. "cpuSeconds" is the CPU time of the capture
// and its encoder together: on a busy machine, cpuSeconds / cores is the floor of the
// wall time the same capture would take on an idle one.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Demo/timeline.h"

namespace {

double childCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void captureWholeShow(benchmark::State& state, const char* size) {
    if (!std::filesystem::exists("meadow") || !std::filesystem::exists("Data.rar")) {
        state.SkipWithError("run from the build folder: meadow and Data.rar are not here");
        return;
    }
    const std::string video = (std::filesystem::temp_directory_path() / "meadow-capture-bench.mp4").string();
    const std::string command = std::string("./meadow --quiet --fps 60 --size ") + size + " --video '" + video + "'";
    for (auto _ : state) {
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
        std::error_code error;
        state.counters["megabytes"] = static_cast<double>(std::filesystem::file_size(video, error)) / 1e6;
    }
    std::filesystem::remove(video);
}

}  // namespace

BENCHMARK_CAPTURE(captureWholeShow, size800x600, "800x600")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(captureWholeShow, size1920x1080, "1920x1080")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
