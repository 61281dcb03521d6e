// The fixed-step drivers: a capture to files and video, and the benchmark.
#include "Demo/capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>

#include "Capture/Capture.h"
#include "Render/Renderer.h"
#include "Show/sceneFrame.h"
#include "Sound/Sound.h"
#include "Xm/Xm.h"

namespace {

using Clock = std::chrono::steady_clock;

// Where the frames are drawn: the window's own back buffer when the size is the
// drawable's, or an offscreen target of the size asked for; for a capture that reads its
// frames back, two targets drawn in turn where they can be had, so that frame k is read
// while frame k + 1 is rasterised (see captureShow).
struct FrameSurface {
    std::unique_ptr<OffscreenTarget> targets[2];
    int current = 0;  // the target drawn into
    int width = 0;
    int height = 0;
    bool offscreen = false;
    bool alternate = false;  // both targets made

    OffscreenTarget& drawn() { return *targets[current]; }
    OffscreenTarget& other() { return *targets[1 - current]; }
    // Draws into the other target from now on.
    void flip() {
        current = 1 - current;
        targets[current]->bind();
    }
    void release() {
        for (auto& target : targets) target.reset();
    }
};

// False with a line on stderr when the size cannot be had. `offscreenAlways`: draw
// offscreen at the drawable's size too, and in two targets (one when only one is had).
bool prepareSurface(Show& show, const DemoOptions& options, FrameSurface& surface, bool offscreenAlways = false) {
    surface.width = options.frameWidth;
    surface.height = options.frameHeight;
    const bool sizeDiffers =
        surface.width != show.window.drawableWidth() || surface.height != show.window.drawableHeight();
    const int depthBits = std::max(16, show.window.depthBitsGranted());
    if (sizeDiffers || offscreenAlways)
        surface.targets[0] = show.renderer->createTarget(surface.width, surface.height, depthBits);
    surface.offscreen = surface.targets[0] != nullptr;
    if (sizeDiffers && !surface.offscreen) {
        std::fprintf(stderr, "meadow: this OpenGL cannot draw offscreen at %dx%d\n", surface.width, surface.height);
        return false;
    }
    if (offscreenAlways && surface.offscreen)
        surface.targets[1] = show.renderer->createTarget(surface.width, surface.height, depthBits);
    surface.alternate = surface.targets[1] != nullptr;
    return true;
}

// Draws the show at frame times k * den / num on `surface` from frame `first` on (the
// show seeks there without drawing the frames before it) and hands every frame that would
// be shown (all but the one that reaches the end time) to `present` before the swap.
// `present` returns false to stop.
template <typename Present>
void runFixedSteps(Show& show, const FrameRate& rate, FrameSurface& surface, Present&& present, int64_t first = 0) {
    if (surface.offscreen) surface.drawn().bind();
    for (int64_t k = first;; ++k) {
        const double demoTime = frameTime(rate, k);
        show.window.pumpMessages();
        drawShowStep(show, rate, k, surface.width, surface.height);
        if (demoTime >= kShowEnd) break;
        if (!present(k, demoTime)) break;
        if (!surface.offscreen) show.window.swapBuffers();
        if (show.window.takeKey() == GLWindow::keyEscape) break;
    }
    if (surface.offscreen) surface.drawn().unbind();
}

// The encoder's settings for this capture.
VideoEncoding videoEncoding(const DemoOptions& options, const FrameSurface& surface, const std::string* musicPath) {
    VideoEncoding encoding;
    encoding.width = surface.width;
    encoding.height = surface.height;
    encoding.rateNum = options.frameRate.num;
    encoding.rateDen = options.frameRate.den * options.frameStride;
    encoding.preset = options.videoPreset;
    if (musicPath != nullptr) encoding.musicPath = *musicPath;
    encoding.outputFile = options.videoFile;
    return encoding;
}

}  // namespace

int64_t musicSample(const FrameRate& rate, int64_t k, int32_t sampleRate) {
    // k * den * 192000 stays far inside 64 bits for any frame of the show (num, den < 1e9).
    return k * rate.den * sampleRate / rate.num;
}

FrameSpan capturedFrames(const DemoOptions& options) {
    const FrameRate& rate = options.frameRate;
    const double perSecond = static_cast<double>(rate.num) / static_cast<double>(rate.den);
    // The shown frames: k * den < kShowEnd * num.
    const auto endTicks = static_cast<int64_t>(kShowEnd) * rate.num;
    const int64_t lastShown = (endTicks + rate.den - 1) / rate.den - 1;
    FrameSpan span;
    span.first = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(options.fromTime * perSecond - 1e-9)));
    span.last = std::min<int64_t>(lastShown, static_cast<int64_t>(std::floor(options.toTime * perSecond + 1e-9)));
    return span;
}

int captureShow(Show& show, const DemoOptions& options) {
    namespace fs = std::filesystem;
    const Clock::time_point start = Clock::now();
    const CpuSeconds cpuBefore = cpuSecondsNow();
    std::error_code error;
    const bool writeFiles = !options.captureDir.empty();
    const fs::path dir = options.captureDir;
    if (writeFiles) {
        fs::create_directories(dir, error);
        if (!fs::is_directory(dir, error)) {
            std::fprintf(stderr, "meadow: cannot make the capture folder %s\n", dir.string().c_str());
            return 1;
        }
    }
    const bool wantVideo = !options.videoFile.empty();
    if (wantVideo && !haveFfmpeg()) {
        std::fprintf(stderr, "meadow: ffmpeg is not installed; %s\n",
                     writeFiles ? "writing the frames only" : "no video can be made");
        if (!writeFiles) return 1;
    }
    const bool encode = wantVideo && haveFfmpeg();

    // A video alone is no pixel reference: it may be drawn offscreen at any size, in two
    // targets by turns. PNG files at the window's size keep its own back buffer.
    FrameSurface surface;
    if (!prepareSurface(show, options, surface, !writeFiles)) return 1;

    const FrameRate& rate = options.frameRate;
    const FrameSpan span = capturedFrames(options);
    const int64_t firstKept = span.last >= span.first ? span.first : 0;

    // The music of exactly the captured frames, rendered offline (nothing plays) and mixed
    // at each rate asked for: DIR/music.wav at --rate or 44.1 kHz, the video's at --rate or
    // its preset's, from a temporary file unless the two are the same.
    const int32_t filesRate = options.musicRate != 0 ? options.musicRate : kShowMixRate;
    const int32_t videoRate = options.musicRate != 0 ? options.musicRate : presetMusicRate(options.videoPreset);
    const fs::path filesWav = dir / "music.wav";
    const bool ownVideoWav = encode && (!writeFiles || videoRate != filesRate);
    const fs::path videoWav = ownVideoWav ? temporaryMusicPath() : filesWav;
    if (writeFiles) fs::remove(filesWav, error);
    if (ownVideoWav) fs::remove(videoWav, error);
    bool haveFilesMusic = false, haveVideoMusic = false;
    if (span.last >= span.first && (writeFiles || encode)) {
        if (Song* song = loadModule(show.archives, kShowMusicPath)) {
            const auto render = [&](int32_t sampleRate, const fs::path& path) {
                return renderSongToWav(song, sampleRate, musicSample(rate, span.first, sampleRate),
                                       musicSample(rate, span.last + 1, sampleRate), path.string().c_str());
            };
            if (writeFiles) haveFilesMusic = render(filesRate, filesWav);
            haveVideoMusic = ownVideoWav ? render(videoRate, videoWav) : haveFilesMusic;
            freeSong(song);
        } else {
            reportUnreadable(kUnreadableMusic);
        }
    }

    FILE* video = nullptr;
    if (encode) {
        const std::string music = videoWav.string();
        video = openEncoderPipe(encoderCommand(videoEncoding(options, surface, haveVideoMusic ? &music : nullptr)));
        if (video == nullptr) std::fprintf(stderr, "meadow: ffmpeg could not be started\n");
    }

    ProgressLine progress(std::max<int64_t>(0, span.last + 1 - firstKept), options.quiet);
    // Frames in flight: read back on the GPU side (the pixel-buffer ring, `readLag` frames
    // behind the drawing), then converted and written on the writer thread straight from
    // the mapped buffers. Few, as 1080p frames are 8 MB each.
    constexpr int readLag = 1;
    constexpr size_t writerCapacity = 2;
    constexpr int slots = readLag + static_cast<int>(writerCapacity) + 2;
    const std::unique_ptr<FrameReadback> readbackRing = show.renderer->createReadback(surface.width, surface.height,
                                                                                     slots);
    FrameReadback& readback = *readbackRing;
    FrameWriter writer(writeFiles ? &dir : nullptr, video, surface.width, surface.height, writerCapacity);
    std::deque<int64_t> inFlight;  // the numbers of the queued frames
    int64_t unmapped = 0;          // frames handed to the writer whose memory is back in the ring
    const auto handOver = [&] {
        CapturedFrame frame;
        frame.number = inFlight.front();
        inFlight.pop_front();
        frame.order = readback.order();
        frame.pixels = readback.mapOldest();
        writer.push(frame);
    };
    const auto unmapReleased = [&](bool wait) {
        if (wait && readback.mapped() > 0) writer.waitReleased(unmapped + 1);
        for (const int64_t released = writer.released(); unmapped < released; ++unmapped) readback.unmapOldest();
    };

    const auto read = [&](int64_t k) {
        unmapReleased(false);
        while (readback.freeSlots() == 0) {
            if (readback.mapped() == 0)
                handOver();
            else
                unmapReleased(true);
        }
        readback.queue();
        inFlight.push_back(k);
        while (readback.queued() > readLag) handOver();
    };
    // With two targets a kept frame waits in its target while the next is drawn into the
    // other: started (flushed) before the wait's read, the next frame's rasterising
    // overlaps with the read of this one, which Mesa's software renderer does at once
    // into the pixel buffer after waiting for the frame's last pixel.
    int64_t waiting = -1;  // the frame in surface.other(), -1: none
    const auto readWaiting = [&] {
        if (waiting < 0) return;
        surface.other().bindForReading();
        read(waiting);
        surface.drawn().bindForReading();
        waiting = -1;
    };

    runFixedSteps(show, rate, surface, [&](int64_t k, double) {
        if (k > span.last || writer.pngFailed()) return false;
        const bool keep = k >= span.first && (k - span.first) % options.frameStride == 0;
        if (surface.alternate) {
            show.renderer->flushDrawing();
            readWaiting();
            if (keep) {
                waiting = k;
                surface.flip();
            }
        } else if (keep) {
            read(k);
        }
        progress.frameDone(k + 1 - firstKept);
        return true;
    }, firstKept);
    readWaiting();  // the last kept frame, in the target drawn before the last
    while (readback.queued() > 0) handOver();
    writer.finish();
    unmapReleased(false);
    surface.release();

    bool videoOk = true;
    if (video != nullptr && (closeEncoderPipe(video) != 0 || writer.encoderFailed())) {
        std::fprintf(stderr, "meadow: ffmpeg could not make %s\n", options.videoFile.c_str());
        videoOk = false;
    }
    if (encode && video == nullptr) videoOk = false;
    if (ownVideoWav) fs::remove(videoWav, error);
    // Like the progress line: always on a terminal, in a log only after a long capture.
    const double wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!options.quiet && span.last >= span.first && (isTerminal(stderr) || wallSeconds >= 10.0)) {
        const CpuSeconds cpuAfter = cpuSecondsNow();
        const int64_t frames = (span.last - span.first) / options.frameStride + 1;
        const double spanSeconds = frameTime(rate, span.last + 1) - frameTime(rate, span.first);
        reportCapture(frames, spanSeconds, wallSeconds,
                      {cpuAfter.self - cpuBefore.self, cpuAfter.children - cpuBefore.children}, writer.pushWait(),
                      writer.encoderWait());
    }
    return !writer.pngFailed() && videoOk ? 0 : 1;
}

int benchmarkShow(Show& show, const DemoOptions& options) {
    FrameSurface surface;
    if (!prepareSurface(show, options, surface)) return 1;
    int64_t frames = 0;
    double slowest = 0.0;
    const Clock::time_point start = Clock::now();
    Clock::time_point frameStart = start;
    runFixedSteps(show, options.frameRate, surface, [&](int64_t, double) {
        show.renderer->finishDrawing();  // charge each frame with its own rasterising
        const Clock::time_point now = Clock::now();
        slowest = std::max(slowest, std::chrono::duration<double>(now - frameStart).count());
        frameStart = now;
        ++frames;
        return true;
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("frames %lld, seconds %.2f, fps %.1f, slowest frame %.1f ms\n", static_cast<long long>(frames), seconds,
                seconds > 0.0 ? frames / seconds : 0.0, slowest * 1000.0);
    return 0;
}
