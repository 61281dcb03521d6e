#include "Demo/capture.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "Demo/frameConversion.h"
#include "Demo/sceneFrame.h"
#include "Render/renderTarget.h"
#include "Sound/Sound.h"
#include "Xm/Xm.h"

namespace {

using Clock = std::chrono::steady_clock;

// Where the frames are drawn: the window's own back buffer when the size is the
// drawable's, or an offscreen target of the size asked for.
struct FrameSurface {
    RenderTarget target;
    int width = 0;
    int height = 0;
    bool offscreen = false;
};

// False with a line on stderr when the size cannot be had.
bool prepareSurface(Show& show, const DemoOptions& options, FrameSurface& surface) {
    surface.width = options.frameWidth;
    surface.height = options.frameHeight;
    surface.offscreen = surface.width != show.window.drawableWidth() || surface.height != show.window.drawableHeight();
    if (surface.offscreen &&
        !surface.target.create(surface.width, surface.height, std::max(16, show.window.depthBitsGranted()))) {
        std::fprintf(stderr, "meadow: this OpenGL cannot draw offscreen at %dx%d\n", surface.width, surface.height);
        return false;
    }
    return true;
}

// Draws the show at frame times k * den / num on `surface` and hands every frame from
// `firstKept` on that would be shown (all but the one that reaches the end time) to
// `present` before the swap. `present` returns false to stop. Frame 0 advances particles
// and leaf by 0 s. The frames before `firstKept` are drawn all the same, since the
// particles and the leaf move frame by frame, but onto `ahead` when it has a target: a
// picture of a few pixels costs next to nothing to rasterise, and nothing the frames
// leave for later depends on the picture's size.
template <typename Present>
bool runFixedSteps(Show& show, const FrameRate& rate, FrameSurface& surface, Present&& present, int64_t firstKept = 0,
                   FrameSurface* ahead = nullptr) {
    prepareFallingLeaf(show);
    const double step = frameStep(rate);
    const auto use = [](FrameSurface& chosen) {
        if (chosen.offscreen) chosen.target.bind();
    };
    const bool skipAhead = ahead != nullptr && ahead->offscreen && firstKept > 0;
    use(skipAhead ? *ahead : surface);
    for (int64_t k = 0;; ++k) {
        const double demoTime = frameTime(rate, k);
        const bool kept = k >= firstKept;
        if (skipAhead && k == firstKept) {
            ahead->target.unbind();
            use(surface);
        }
        FrameSurface& drawn = skipAhead && !kept ? *ahead : surface;
        show.window.pumpMessages();
        show.renderer->beginFrame(drawn.width, drawn.height, kSkyColor);
        drawSceneFrame(show, demoTime, k == 0 ? 0.0 : step);
        if (demoTime >= kShowEnd) break;
        if (kept && !present(k, demoTime)) break;
        if (!drawn.offscreen && kept) show.window.swapBuffers();
        if (show.window.takeKey() == GLWindow::keyEscape) break;
    }
    surface.target.unbind();
    if (ahead != nullptr) ahead->target.unbind();
    return true;
}

// The encoder runs through the system's command shell: cmd.exe on Windows, sh elsewhere.
#if defined(_WIN32)
std::string shellQuoted(const std::string& text) {
    return '"' + text + '"';  // a Windows file name cannot hold a double quote
}

bool haveFfmpeg() { return std::system("ffmpeg -version >NUL 2>&1") == 0; }

FILE* openEncoderPipe(const std::string& command) {
    return _popen(command.c_str(), "wb");  // binary: the frames are raw bytes
}

int closeEncoderPipe(FILE* pipe) { return _pclose(pipe); }
#else
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool haveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

FILE* openEncoderPipe(const std::string& command) {
    std::signal(SIGPIPE, SIG_IGN);  // a failing encoder must not kill the capture
    return popen(command.c_str(), "w");
}

int closeEncoderPipe(FILE* pipe) { return pclose(pipe); }
#endif

// A finished frame on its way to the files, still in the readback's memory.
struct CapturedFrame {
    int64_t number = 0;
    const uint8_t* pixels = nullptr;  // width × height × 4 bytes, bottom row first
    PixelOrder order = PixelOrder::bgra;
};

// The second thread of a capture: takes frames in order from the drawing thread,
// converts them (yuv420p for the encoder, RGB for PNG files) and writes them, so that
// converting and writing overlap with drawing. At most `capacity` frames wait; push
// blocks beyond that. A frame's pixels are read only until it counts as released:
// the drawing thread may then reuse their memory.
class FrameWriter {
public:
    FrameWriter(const std::filesystem::path* pngFolder, FILE* encoder, int width, int height, size_t capacity)
        : pngFolder(pngFolder), encoder(encoder), width(width), height(height), capacity(capacity),
          thread([this] { run(); }) {}
    ~FrameWriter() { finish(); }

    void push(const CapturedFrame& frame) {
        const Clock::time_point start = Clock::now();
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return waiting.size() < capacity; });
        pushSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        waiting.push_back(frame);
        changed.notify_all();
    }

    // How many of the pushed frames are released, in push order.
    int64_t released() {
        std::lock_guard<std::mutex> lock(mutex);
        return releasedCount;
    }
    // Waits until the first `count` pushed frames are released.
    void waitReleased(int64_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return releasedCount >= count; });
    }

    // Waits for every pushed frame to be written, then ends the thread.
    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            changed.notify_all();
        }
        if (thread.joinable()) thread.join();
    }

    bool pngFailed() const { return pngFailure.load(); }
    bool encoderFailed() const { return encoderFailure.load(); }
    // Seconds the drawing thread waited in push; seconds the writer spent handing the
    // encoder its frames (the pipe blocks while the encoder is behind). Read the second
    // after finish().
    double pushWait() const { return pushSeconds; }
    double encoderWait() const { return encoderSeconds; }

private:
    void run() {
        std::vector<uint8_t> yuv, rgb;
        for (;;) {
            CapturedFrame frame;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return !waiting.empty() || done; });
                if (waiting.empty()) return;
                frame = waiting.front();
                waiting.pop_front();
                changed.notify_all();
            }
            const bool toEncoder = encoder != nullptr && !encoderFailure;
            const bool toPng = pngFolder != nullptr && !pngFailure;
            if (toEncoder) {
                yuv.resize(yuv420Bytes(width, height));
                convertToYuv420(frame.pixels, frame.order, width, height, yuv.data());
            }
            if (toPng) {
                rgb.resize(static_cast<size_t>(width) * height * 3);
                convertToRgb(frame.pixels, frame.order, width, height, rgb.data());
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++releasedCount;
                changed.notify_all();
            }
            if (toEncoder) {
                const Clock::time_point start = Clock::now();
                if (std::fwrite(yuv.data(), 1, yuv.size(), encoder) != yuv.size()) encoderFailure = true;
                encoderSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            }
            if (toPng) writePngFrame(frame.number, rgb);
        }
    }

    void writePngFrame(int64_t number, const std::vector<uint8_t>& rgb) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05lld.png", static_cast<long long>(number));
        const std::filesystem::path path = *pngFolder / name;
        if (!writePng(path.string(), rgb.data(), width, height)) {
            std::fprintf(stderr, "\nmeadow: cannot write %s\n", path.string().c_str());
            pngFailure = true;
        }
    }

    const std::filesystem::path* pngFolder;
    FILE* encoder;
    const int width;
    const int height;
    const size_t capacity;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<CapturedFrame> waiting;
    int64_t releasedCount = 0;
    bool done = false;
    double pushSeconds = 0.0;     // drawing thread only
    double encoderSeconds = 0.0;  // writer thread only
    std::atomic<bool> pngFailure{false};
    std::atomic<bool> encoderFailure{false};
    std::thread thread;  // last: starts once everything above exists
};

bool isTerminal(FILE* stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

// "frame 120 of 4560, 58.3 fps, 1:16 left" on stderr after every frame drawn: rewritten in place a few times a
// second on a terminal (ending with the final count), otherwise an occasional plain line.
class ProgressLine {
public:
    ProgressLine(int64_t total, bool quiet)
        : total(total), quiet(quiet), inPlace(isTerminal(stderr)), start(Clock::now()), lastShown(start) {}

    void frameDone(int64_t done) {
        if (quiet || total <= 0) return;
        const Clock::time_point now = Clock::now();
        const double sinceShown = std::chrono::duration<double>(now - lastShown).count();
        // On a terminal the last state stays. In a log a line comes at each tenth of the
        // way, ten seconds apart at the closest, and none at the end: short captures add
        // nothing to it.
        if (inPlace) {
            if (done < total && sinceShown < 0.25) return;
        } else {
            const int64_t tenth = done * 10 / total;
            if (done >= total || tenth <= loggedTenth || sinceShown < 10.0) return;
            loggedTenth = tenth;
        }
        lastShown = now;
        const double seconds = std::chrono::duration<double>(now - start).count();
        const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
        const auto left =
            static_cast<long long>(rate > 0.0 ? std::ceil(static_cast<double>(total - done) / rate) : 0.0);
        std::fprintf(stderr, "%sframe %lld of %lld, %.1f fps, %lld:%02lld left%s", inPlace ? "\r" : "",
                     static_cast<long long>(done), static_cast<long long>(total), rate, left / 60, left % 60,
                     inPlace ? "\033[K" : "\n");
        if (inPlace && done == total) std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    const int64_t total;
    const bool quiet;
    const bool inPlace;
    const Clock::time_point start;
    Clock::time_point lastShown;
    int64_t loggedTenth = 0;
};

// CPU seconds (user and system) of this process, and of its finished children (the
// encoder); zero where the system does not say.
struct CpuSeconds {
    double self = 0.0;
    double children = 0.0;
};

CpuSeconds cpuSecondsNow() {
    CpuSeconds seconds;
#if !defined(_WIN32)
    const auto of = [](int who) {
        rusage usage{};
        getrusage(who, &usage);
        const auto toSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
        return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    };
    seconds.self = of(RUSAGE_SELF);
    seconds.children = of(RUSAGE_CHILDREN);
#endif
    return seconds;
}

// The capture's last line, for people and for the capture benchmark, which reads it:
// "meadow: captured 4560 frames in 75.3 s, 0.99 of their length; CPU 95.2 s here, 20.1 s in
// the encoder; the drawing waited 0.4 s for the writer, the writer 3.1 s for the encoder"
void reportCapture(int64_t frames, double spanSeconds, double wallSeconds, const CpuSeconds& cpu, double pushWait,
                   double encoderWait) {
    std::fprintf(stderr,
                 "meadow: captured %lld frames in %.1f s, %.2f of their length; CPU %.1f s here, %.1f s in the "
                 "encoder; the drawing waited %.1f s for the writer, the writer %.1f s for the encoder\n",
                 static_cast<long long>(frames), wallSeconds, spanSeconds > 0.0 ? wallSeconds / spanSeconds : 0.0,
                 cpu.self, cpu.children, pushWait, encoderWait);
}

// A file name no other meadow process uses at the same time, in the system's temporary folder.
std::filesystem::path temporaryMusicPath() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) folder = ".";
#if defined(_WIN32)
    const long long process = _getpid();
#else
    const long long process = getpid();
#endif
    return folder / ("meadow-music-" + std::to_string(process) + ".wav");
}

// H.264 and AAC, from raw yuv420p frames on standard input and the music's WAV. The
// frames come converted (on the writer thread, from the bytes as read back): a third of
// the bytes through the pipe, and no conversion inside the encoder's process.
std::string encoderCommand(const DemoOptions& options, const FrameSurface& surface, const std::string* musicPath) {
    const FrameRate& rate = options.frameRate;
    std::string command = "ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt yuv420p -s " +
        std::to_string(surface.width) + "x" + std::to_string(surface.height) + " -framerate " +
        std::to_string(rate.num) + "/" + std::to_string(rate.den * options.frameStride) + " -i -";
    if (musicPath != nullptr) command += " -i " + shellQuoted(*musicPath) + " -map 0:v -map 1:a -c:a aac -b:a 192k";
    // Quality high enough to upload as it is (constant quality 18), at x264's fastest
    // preset: over the whole show at 60 fps the encoder (AAC included) takes about a sixth
    // of the CPU time the drawing takes, and the file is larger for it (4.5 Mbit/s at
    // 800 x 600, 9.9 Mbit/s at 1920 x 1080), which upload sites take as it is.
    // The stream says which matrix made its colours, so that players do not take BT.709 for HD sizes.
    command += " -c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p -colorspace smpte170m -color_range tv"
               " -movflags +faststart " +
        shellQuoted(options.videoFile);
    return command;
}

}  // namespace

double frameTime(const FrameRate& rate, int64_t k) {
    return static_cast<double>(k * rate.den) / static_cast<double>(rate.num);
}

double frameStep(const FrameRate& rate) { return static_cast<double>(rate.den) / static_cast<double>(rate.num); }

int64_t musicSample(const FrameRate& rate, int64_t k) {
    // k * den * 44100 stays far inside 64 bits for any frame of the show (num, den < 1e9).
    return k * rate.den * kShowMixRate / rate.num;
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

bool writePng(const std::string& path, const uint8_t* rgb, int width, int height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        // Frames are many and mostly flat colour: fast compression, one cheap filter.
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) png_write_row(png, rgb + static_cast<size_t>(y) * width * 3);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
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

    FrameSurface surface;
    if (!prepareSurface(show, options, surface)) return 1;

    const FrameRate& rate = options.frameRate;
    const FrameSpan span = capturedFrames(options);
    const int64_t firstKept = span.last >= span.first ? span.first : 0;
    // Where the frames before the span go: a picture of 8 × 6 pixels (the window's own
    // buffer when this OpenGL has no framebuffer objects).
    FrameSurface ahead;
    if (firstKept > 0) {
        ahead.width = 8;
        ahead.height = 6;
        ahead.offscreen = ahead.target.create(ahead.width, ahead.height, std::max(16, show.window.depthBitsGranted()));
    }

    // The music of exactly the captured frames, rendered offline: nothing plays. The video
    // alone takes it from a temporary file.
    const fs::path wavPath = writeFiles ? dir / "music.wav" : temporaryMusicPath();
    fs::remove(wavPath, error);
    bool haveMusic = false;
    if (span.last >= span.first && (writeFiles || encode)) {
        if (Song* song = loadModule(kShowMusicPath)) {
            haveMusic = renderSongToWav(song, kShowMixRate, musicSample(rate, span.first),
                                        musicSample(rate, span.last + 1), wavPath.string().c_str());
            freeSong(song);
        } else {
            reportUnreadable(kUnreadableMusic);
        }
    }

    FILE* video = nullptr;
    if (encode) {
        const std::string music = wavPath.string();
        video = openEncoderPipe(encoderCommand(options, surface, haveMusic ? &music : nullptr));
        if (video == nullptr) std::fprintf(stderr, "meadow: ffmpeg could not be started\n");
    }

    // Progress counts every frame drawn, those before the span too; they come quickly.
    ProgressLine progress(std::max<int64_t>(0, span.last + 1), options.quiet);
    // Frames in flight: read back on the GPU side (the pixel-buffer ring, `readLag` frames
    // behind the drawing), then converted and written on the writer thread straight from
    // the mapped buffers. Few, as 1080p frames are 8 MB each.
    constexpr int readLag = 1;
    constexpr size_t writerCapacity = 2;
    constexpr int slots = readLag + static_cast<int>(writerCapacity) + 2;
    FrameReadback readback;
    readback.create(surface.width, surface.height, slots);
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

    runFixedSteps(show, rate, surface, [&](int64_t k, double) {
        if (k > span.last || writer.pngFailed()) return false;
        if (k >= span.first && (k - span.first) % options.frameStride == 0) {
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
        }
        progress.frameDone(k + 1);
        return true;
    }, firstKept, &ahead);
    while (readback.queued() > 0) handOver();
    writer.finish();
    unmapReleased(false);
    readback.release();
    surface.target.release();
    ahead.target.release();

    bool videoOk = true;
    if (video != nullptr && (closeEncoderPipe(video) != 0 || writer.encoderFailed())) {
        std::fprintf(stderr, "meadow: ffmpeg could not make %s\n", options.videoFile.c_str());
        videoOk = false;
    }
    if (encode && video == nullptr) videoOk = false;
    if (!writeFiles) fs::remove(wavPath, error);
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
        finishDrawing();  // charge each frame with its own rasterising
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
