// How long a capture of the whole show to video takes, against the show's own length,
// for each video preset, and what the upload preset's file looks like.
// And a short capture late in the show (captureFrom70: the show seeks to its start).
// Run from the build folder, beside meadow and Data.rar: ./meadow-capture-bench
//
// Targets on two cores with Mesa's software renderer: the whole show at 1920 × 1080 and
// 60 frames per second with the upload preset within the show's length (realTimeFactor
// <= 1.0), at 800 × 600 within 0.8 of it; the other presets' figures come beside them.
// A video alone is drawn by the renderer a video gets by default (gles2 where it runs).
// The machine may be shared, so beside the wall time come the CPU seconds and the load:
// "cpuSeconds" is the capture and its encoder together (on a busy machine, cpuSeconds /
// cores is the floor of the wall time the same capture would take on an idle one), split
// as meadow's own ("drawCpu": drawing, reading back, converting) and the encoder's
// ("encoderCpu": H.264 and AAC). "drawingWaited" is how long the drawing thread waited
// for the writer, and "writerWaited" how long the writer waited for the encoder to take
// frames: when the first is large, the encoder is what holds the capture back. "load1" is
// the one-minute load average at the start and "mbitPerSecond" the file's mean bit rate.
//
// The quality figures: two seconds at 1920 × 1080 (frames 1800..1919, the fire) captured
// as PNG files and as video at once, both drawn by the fixed renderer, and ffmpeg's SSIM
// of each preset's video against those lossless frames ("ssim", target >= 0.98 for
// upload), with the video's size ("megabytes"); upload and fast both use CRF 18.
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

// Runs a capture command once: its wall seconds and the CPU seconds of its processes.
// False, with the benchmark marked failed, when the command fails.
bool runCapture(benchmark::State& state, const std::string& command, double& seconds, double& cpuSeconds) {
    const double cpuBefore = childCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpuSeconds = childCpuSeconds() - cpuBefore;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    state.SkipWithError("the capture failed");
    return false;
}

void captureWholeShow(benchmark::State& state, const char* size, const char* preset) {
    if (!std::filesystem::exists("meadow") || !std::filesystem::exists("Data.rar")) {
        state.SkipWithError("run from the build folder: meadow and Data.rar are not here");
        return;
    }
    // In a folder of this run's own: a second bench beside it cannot overwrite the video.
    const std::filesystem::path folder = testsupport::scratchFolder();
    const std::string video = (folder / "capture-bench.mp4").string();
    const std::filesystem::path log = folder / "capture-bench.log";
    const std::string command = std::string("./meadow --fps 60 --size ") + size + " --video-preset " + preset +
        " --video '" + video + "' 2>'" + log.string() + "'";
    for (auto _ : state) {
        double load[1] = {0.0};
        getloadavg(load, 1);
        double seconds = 0.0, cpuSeconds = 0.0;
        if (!runCapture(state, command, seconds, cpuSeconds)) return;
        state.SetIterationTime(seconds);
        state.counters["realTimeFactor"] = seconds / kShowEnd;
        state.counters["cpuSeconds"] = cpuSeconds;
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

// The mean SSIM of `video` against the PNG files from `firstFrame` on, from ffmpeg's ssim
// filter ("... All:0.991234 (20.5)"); 0 when it cannot be had.
double ssimAgainstFrames(const std::filesystem::path& video, const std::filesystem::path& frames, int firstFrame) {
    const std::filesystem::path log = frames.parent_path() / "ssim.log";
    const std::string command = "ffmpeg -nostdin -v info -i '" + video.string() + "' -framerate 60 -start_number " +
        std::to_string(firstFrame) + " -i '" + (frames / "frame_%05d.png").string() +
        "' -lavfi '[0:v][1:v]ssim' -f null - 2>'" + log.string() + "'";
    if (std::system(command.c_str()) != 0) return 0.0;
    std::ifstream in(log);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t at = text.rfind(" All:");
    return at == std::string::npos ? 0.0 : std::atof(text.c_str() + at + 5);
}

void uploadQuality(benchmark::State& state, const char* preset) {
    if (!std::filesystem::exists("meadow") || !std::filesystem::exists("Data.rar")) {
        state.SkipWithError("run from the build folder: meadow and Data.rar are not here");
        return;
    }
    const std::filesystem::path folder = testsupport::scratchFolder() / preset;
    std::filesystem::create_directories(folder);
    const std::filesystem::path video = folder / "sample.mp4";
    const std::string command = std::string("./meadow --quiet --fps 60 --size 1920x1080 --from 30 --to 31.99") +
        " --capture '" + (folder / "frames").string() + "' --video-preset " + preset + " --video '" +
        video.string() + "' 2>/dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the capture failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["ssim"] = ssimAgainstFrames(video, folder / "frames", 1800);
        std::error_code error;
        state.counters["megabytes"] = static_cast<double>(std::filesystem::file_size(video, error)) / 1e6;
    }
    std::filesystem::remove_all(folder);
}

// A tenth of a second captured from 70 s: the show seeks there without drawing the frames
// before. Target: 1 s of wall time or less ("cpuSeconds" beside it, for a busy machine).
void captureFrom70(benchmark::State& state) {
    if (!std::filesystem::exists("meadow") || !std::filesystem::exists("Data.rar")) {
        state.SkipWithError("run from the build folder: meadow and Data.rar are not here");
        return;
    }
    const std::filesystem::path folder = testsupport::scratchFolder() / "from70";
    const std::string command = "./meadow --capture '" + folder.string() + "' --from 70 --to 70.1 --quiet";
    for (auto _ : state) {
        std::filesystem::remove_all(folder);
        double seconds = 0.0, cpuSeconds = 0.0;
        if (!runCapture(state, command, seconds, cpuSeconds)) return;
        state.SetIterationTime(seconds);
        state.counters["cpuSeconds"] = cpuSeconds;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace

#define MEADOW_WHOLE_SHOW(name, size, preset) \
    BENCHMARK_CAPTURE(captureWholeShow, name, size, preset)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond)
MEADOW_WHOLE_SHOW(upload800x600, "800x600", "upload");
MEADOW_WHOLE_SHOW(upload1920x1080, "1920x1080", "upload");
MEADOW_WHOLE_SHOW(fast1920x1080, "1920x1080", "fast");
MEADOW_WHOLE_SHOW(fast800x600, "800x600", "fast");
// Level 4.1 takes 1080 lines up to 30 fps: the party's own frame rate at its own size.
BENCHMARK_CAPTURE(captureWholeShow, party1440x1080at30, "1440x1080 --fps 30", "party")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(uploadQuality, upload, "upload")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(uploadQuality, fast, "fast")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(captureFrom70)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
