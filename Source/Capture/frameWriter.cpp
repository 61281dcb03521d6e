// The capture's writer thread, its progress line and its closing figures.
#include <cmath>

#include "Capture/Capture.h"
#include "Capture/frameConversion.h"

namespace {
using Clock = std::chrono::steady_clock;
}

// Starts the writer thread, which runs run() until finish(). A null pngFolder means no PNG files
// are written, and a null encoder means nothing goes to the pipe.
FrameWriter::FrameWriter(const std::filesystem::path* pngFolder, FILE* encoder, int width, int height,
                         size_t capacity)
    : pngFolder(pngFolder), encoder(encoder), width(width), height(height), capacity(capacity),
      thread([this] { run(); }) {}

// Joins through finish(), so destroying a writer waits until every queued frame has been converted
// and written.
FrameWriter::~FrameWriter() { finish(); }

// Blocks while `capacity` frames are already queued; with capacity 2, a third push waits until
// run() takes one. Time spent blocked adds to pushSeconds. The frame's pixels must stay readable
// until released() counts the frame.
void FrameWriter::push(const CapturedFrame& frame) {
    const Clock::time_point start = Clock::now();
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return waiting.size() < capacity; });
    pushSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    waiting.push_back(frame);
    // Wakes run() if it is waiting for a frame.
    changed.notify_all();
}

// Counts the frames whose pixels have been converted. The writer reads frame.pixels no more after
// that, so the caller may reuse that memory in push order.
int64_t FrameWriter::released() {
    std::lock_guard<std::mutex> lock(mutex);
    return releasedCount;
}

void FrameWriter::waitReleased(int64_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    // Woken by the notify in run() after each conversion.
    changed.wait(lock, [&] { return releasedCount >= count; });
}

void FrameWriter::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
    }
    // A second call skips the join because the thread is no longer joinable.
    if (thread.joinable()) thread.join();
}

void FrameWriter::run() {
    std::vector<uint8_t> yuv, rgb;
    for (;;) {
        CapturedFrame frame;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return !waiting.empty() || done; });
            // Returns only once done is set and the queue is empty, so frames pushed before
            // finish() are still written.
            if (waiting.empty()) return;
            frame = waiting.front();
            waiting.pop_front();
            // Frees a place for a push that is blocked on a full queue.
            changed.notify_all();
        }
        // After a failure, that destination is skipped for every later frame.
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
            // The release is counted before the slow writes, because yuv and rgb now hold the
            // picture. The caller can take back the pixel memory while the pipe and the PNG file
            // are still being written.
            std::lock_guard<std::mutex> lock(mutex);
            ++releasedCount;
            changed.notify_all();
        }
        if (toEncoder) {
            const Clock::time_point start = Clock::now();
            // A short write marks the encoder failed. encoderSeconds measures how long this thread
            // was blocked on the pipe.
            if (std::fwrite(yuv.data(), 1, yuv.size(), encoder) != yuv.size()) encoderFailure = true;
            encoderSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
        if (toPng) writePngFrame(frame.number, rgb);
    }
}

void FrameWriter::writePngFrame(int64_t number, const std::vector<uint8_t>& rgb) {
    char name[32];
    // The number is padded to five digits, so 42 becomes frame_00042.png; larger numbers just get
    // wider.
    std::snprintf(name, sizeof name, "frame_%05lld.png", static_cast<long long>(number));
    const std::filesystem::path path = *pngFolder / name;
    if (!writePng(path.string(), rgb.data(), width, height)) {
        std::fprintf(stderr, "\nmeadow: cannot write %s\n", path.string().c_str());
        pngFailure = true;
    }
}

ProgressLine::ProgressLine(int64_t total, bool quiet)
    : total(total), quiet(quiet), inPlace(isTerminal(stderr)), start(Clock::now()), lastShown(start) {}

void ProgressLine::frameDone(int64_t done) {
    if (quiet || total <= 0) return;
    const Clock::time_point now = Clock::now();
    const double sinceShown = std::chrono::duration<double>(now - lastShown).count();
    // On a terminal the last state stays. In a log a line comes at each tenth of the
    // way, ten seconds apart at the closest, and none at the end: short captures add
    // nothing to it.
    if (inPlace) {
        // On a terminal, the line is redrawn at most every 0.25 s, but always at the last frame.
        if (done < total && sinceShown < 0.25) return;
    } else {
        // With total 500 and done 137, tenth is 1370 / 500 = 2. A line is logged only when this
        // passes loggedTenth.
        const int64_t tenth = done * 10 / total;
        if (done >= total || tenth <= loggedTenth || sinceShown < 10.0) return;
        loggedTenth = tenth;
    }
    lastShown = now;
    const double seconds = std::chrono::duration<double>(now - start).count();
    const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
    // Remaining frames divided by the rate, rounded up: 363 frames at 24 fps is 15.125, which
    // becomes 16 and prints as 0:16.
    const auto left = static_cast<long long>(rate > 0.0 ? std::ceil(static_cast<double>(total - done) / rate) : 0.0);
    std::fprintf(stderr, "%sframe %lld of %lld, %.1f fps, %lld:%02lld left%s", inPlace ? "\r" : "",
                 static_cast<long long>(done), static_cast<long long>(total), rate, left / 60, left % 60,
                 inPlace ? "\033[K" : "\n");
    // Ends the in-place line so that later output starts on a fresh line.
    if (inPlace && done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

void reportCapture(int64_t frames, double spanSeconds, double wallSeconds, const CpuSeconds& cpu, double pushWait,
                   double encoderWait) {
    // A 30 s span captured in 45 s prints 1.50. The ratio is 0 when the span has no length.
    std::fprintf(stderr,
                 "meadow: captured %lld frames in %.1f s, %.2f of their length; CPU %.1f s here, %.1f s in the "
                 "encoder; the drawing waited %.1f s for the writer, the writer %.1f s for the encoder\n",
                 static_cast<long long>(frames), wallSeconds, spanSeconds > 0.0 ? wallSeconds / spanSeconds : 0.0,
                 cpu.self, cpu.children, pushWait, encoderWait);
}
