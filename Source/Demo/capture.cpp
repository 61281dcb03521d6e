#include "Demo/capture.h"

#include <GL/gl.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "Demo/sceneFrame.h"
#include "Sound/Sound.h"
#include "Xm/Xm.h"

namespace {

constexpr int frameWidth = 800;
constexpr int frameHeight = 600;

// Draws the show at demo times k / fps and hands every frame that would be shown
// (all but the one that reaches the end time) to `present` before the swap. `present`
// returns false to stop. Frame 0 advances particles and leaf by 0 s.
template <typename Present>
bool runFixedSteps(Show& show, const FrameRate& rate, Present&& present)
{
    prepareFallingLeaf(show);
    const double step = frameStep(rate);
    for (int64_t k = 0;; ++k) {
        const double demoTime = frameTime(rate, k);
        show.window.pumpMessages();
        show.renderer->beginFrame(show.window.drawableWidth(), show.window.drawableHeight(), kSkyColor);
        drawSceneFrame(show, demoTime, k == 0 ? 0.0 : step);
        if (demoTime >= kShowEnd)
            return true;
        if (!present(k, demoTime))
            return false;
        show.window.swapBuffers();
        if (show.window.takeKey() == GLWindow::keyEscape)
            return true;
    }
}

// The encoder runs through the system's command shell: cmd.exe on Windows, sh elsewhere.
#if defined(_WIN32)
std::string shellQuoted(const std::string& text)
{
    return '"' + text + '"';  // a Windows file name cannot hold a double quote
}

bool haveFfmpeg()
{
    return std::system("ffmpeg -version >NUL 2>&1") == 0;
}

FILE* openEncoderPipe(const std::string& command)
{
    return _popen(command.c_str(), "wb");  // binary: the frames are raw bytes
}

int closeEncoderPipe(FILE* pipe)
{
    return _pclose(pipe);
}
#else
std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool haveFfmpeg()
{
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

FILE* openEncoderPipe(const std::string& command)
{
    std::signal(SIGPIPE, SIG_IGN);  // a failing encoder must not kill the capture
    return popen(command.c_str(), "w");
}

int closeEncoderPipe(FILE* pipe)
{
    return pclose(pipe);
}
#endif

}  // namespace

double frameTime(const FrameRate& rate, int64_t k)
{
    return static_cast<double>(k * rate.den) / static_cast<double>(rate.num);
}

double frameStep(const FrameRate& rate)
{
    return static_cast<double>(rate.den) / static_cast<double>(rate.num);
}

int64_t musicSample(const FrameRate& rate, int64_t k)
{
    // k * den * 44100 stays far inside 64 bits for any frame of the show (num, den < 1e9).
    return k * rate.den * kShowMixRate / rate.num;
}

FrameSpan capturedFrames(const DemoOptions& options)
{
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

void readFrame(std::vector<uint8_t>& rgb, int width, int height)
{
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> bottomUp(rowBytes * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    rgb.resize(bottomUp.size());
    for (int y = 0; y < height; ++y)
        std::copy_n(bottomUp.data() + (height - 1 - y) * rowBytes, rowBytes, rgb.data() + y * rowBytes);
}

bool writePng(const std::string& path, const uint8_t* rgb, int width, int height)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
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
        for (int y = 0; y < height; ++y)
            png_write_row(png, rgb + static_cast<size_t>(y) * width * 3);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}

int captureShow(Show& show, const DemoOptions& options)
{
    namespace fs = std::filesystem;
    const fs::path dir = options.captureDir;
    std::error_code error;
    fs::create_directories(dir, error);
    if (!fs::is_directory(dir, error)) {
        std::fprintf(stderr, "meadow: cannot make the capture folder %s\n", dir.string().c_str());
        return 1;
    }

    const FrameRate& rate = options.frameRate;
    const FrameSpan span = capturedFrames(options);
    const int64_t firstFrame = span.first;
    const int64_t lastFrame = span.last;

    // The music of exactly the captured frames, rendered offline: nothing plays.
    const fs::path wavPath = dir / "music.wav";
    fs::remove(wavPath, error);
    bool haveMusic = false;
    if (lastFrame >= firstFrame) {
        if (Song* song = loadModule(kShowMusicPath)) {
            haveMusic = renderSongToWav(song, kShowMixRate, musicSample(rate, firstFrame),
                                        musicSample(rate, lastFrame + 1), wavPath.string().c_str());
            freeSong(song);
        } else {
            reportUnreadable(kUnreadableMusic);
        }
    }

    FILE* video = nullptr;
    if (!options.videoFile.empty()) {
        if (!haveFfmpeg()) {
            std::fprintf(stderr, "meadow: ffmpeg is not installed; writing the frames only\n");
        } else {
            std::string command = "ffmpeg -loglevel error -y -f rawvideo -pix_fmt rgb24 -s 800x600 -r " +
                                  std::to_string(rate.num) + "/" + std::to_string(rate.den * options.frameStride) + " -i -";
            if (haveMusic)
                command += " -i " + shellQuoted(wavPath.string()) + " -c:a aac -shortest";
            command += " -c:v libx264 -pix_fmt yuv420p " + shellQuoted(options.videoFile);
            video = openEncoderPipe(command);
        }
    }

    std::vector<uint8_t> rgb;
    bool framesOk = true;
    bool videoOk = true;
    runFixedSteps(show, rate, [&](int64_t k, double) {
        if (k < firstFrame)
            return true;
        if (k > lastFrame)
            return false;
        if ((k - firstFrame) % options.frameStride != 0)
            return true;  // drawn like every frame, not kept
        readFrame(rgb, frameWidth, frameHeight);
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05lld.png", static_cast<long long>(k));
        if (!writePng((dir / name).string(), rgb.data(), frameWidth, frameHeight)) {
            std::fprintf(stderr, "meadow: cannot write %s\n", (dir / name).string().c_str());
            framesOk = false;
            return false;
        }
        if (video != nullptr && std::fwrite(rgb.data(), 1, rgb.size(), video) != rgb.size())
            videoOk = false;
        return true;
    });
    if (video != nullptr && (closeEncoderPipe(video) != 0 || !videoOk)) {
        std::fprintf(stderr, "meadow: ffmpeg could not make %s\n", options.videoFile.c_str());
        videoOk = false;
    }
    return framesOk && videoOk ? 0 : 1;
}

int benchmarkShow(Show& show, const DemoOptions& options)
{
    using clock = std::chrono::steady_clock;
    int64_t frames = 0;
    double slowest = 0.0;
    const clock::time_point start = clock::now();
    clock::time_point frameStart = start;
    runFixedSteps(show, options.frameRate, [&](int64_t, double) {
        glFinish();  // charge each frame with its own rasterising
        const clock::time_point now = clock::now();
        slowest = std::max(slowest, std::chrono::duration<double>(now - frameStart).count());
        frameStart = now;
        ++frames;
        return true;
    });
    const double seconds = std::chrono::duration<double>(clock::now() - start).count();
    std::printf("frames %lld, seconds %.2f, fps %.1f, slowest frame %.1f ms\n", static_cast<long long>(frames),
                seconds, seconds > 0.0 ? frames / seconds : 0.0, slowest * 1000.0);
    return 0;
}
