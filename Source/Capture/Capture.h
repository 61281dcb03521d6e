// The media a capture leaves behind: frames converted and written on a thread of their
// own (PNG files and raw yuv420p for the encoder), the encoder itself (ffmpeg in its own
// process, fed through a pipe), the progress line and the capture's closing figures.
// Nothing here knows the show or draws: frames arrive as bytes read back from the GPU.
//
// Threads: everything is called from the capture's driving thread; FrameWriter runs one
// thread of its own. Files and pipes are closed by their owners as each call says.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Shared/Types.h"

// An 8-bit RGB PNG of `rgb` (top row first). False when the file cannot be written.
bool writePng(const std::string& path, const uint8_t* rgb, int width, int height);

// --- The encoder -------------------------------------------------------------------
// What the video is made for. All are H.264 4:2:0 with AAC-LC sound:
//   fast:   x264's fastest settings (Constrained Baseline, constant quality 18), 192 kbit/s
//           sound at 44.1 kHz: the quickest file to look at.
//   upload: High profile, constant quality 18, a closed GOP of half a second, sound at
//           48 kHz and 384 kbit/s: what video sites ask for, kept as it is.
//   party:  Main profile at level 4.1, a constant 8 Mbit/s, sound at 48 kHz
//           and 256 kbit/s: the optional video of a demo party's rules (1080p or 720p).
enum class VideoPreset : uint8_t { fast, upload, party };
// "fast", "upload" or "party"; false (preset unchanged) for anything else.
bool parseVideoPreset(const char* name, VideoPreset& preset);
// The sample rate (Hz) of the music `preset` encodes; it is mixed at that rate.
int32_t presetMusicRate(VideoPreset preset);
// Empty when `preset` can encode frames of width × height at rateNum / rateDen frames per
// second, else why not (party: level 4.1 holds at most 8192 macroblocks a frame and
// 245,760 a second, so 1080p up to 30 fps, 720p up to 60).
std::string presetRefusal(VideoPreset preset, int width, int height, int64_t rateNum, int64_t rateDen);

// What the encoder is given: raw yuv420p frames of width × height on its standard input
// at rateNum / rateDen frames per second, the music (16-bit WAV, at the preset's rate)
// from `musicPath` when not empty, and the file it makes.
struct VideoEncoding {
    int width = 0;
    int height = 0;
    int64_t rateNum = 60;
    int64_t rateDen = 1;
    VideoPreset preset = VideoPreset::upload;
    std::string musicPath;  // empty: no sound
    std::string outputFile;
};
// The ffmpeg command line for `encoding`, quoted for the system's command shell.
std::string encoderCommand(const VideoEncoding& encoding);
// `text` as one argument of the system's command shell (sh, or cmd.exe on Windows).
std::string shellQuoted(const std::string& text);
// Whether ffmpeg can be started from the command shell.
bool haveFfmpeg();
// Starts `command` with a pipe to its standard input (binary); null when it cannot start.
// A failing encoder never kills the capture (a broken pipe is a write error).
FILE* openEncoderPipe(const std::string& command);
// Waits for the encoder to end; its exit status (0: the file was made).
int closeEncoderPipe(FILE* pipe);
// A file name for the music no other meadow process uses at the same time, in the
// system's temporary folder.
std::filesystem::path temporaryMusicPath();

// --- The writer --------------------------------------------------------------------
// A finished frame on its way to the files, still in the readback's memory.
struct CapturedFrame {
    int64_t number = 0;               // the frame's number in the show: frame_%05d.png
    const uint8_t* pixels = nullptr;  // width × height × 4 bytes, bottom row first
    PixelOrder order = PixelOrder::bgra;
};

// The second thread of a capture: takes frames in order from the drawing thread,
// converts them (yuv420p for the encoder, RGB for PNG files) and writes them, so that
// converting and writing overlap with drawing. At most `capacity` frames wait; push
// blocks beyond that. A frame's pixels are read only until it counts as released:
// the drawing thread may then reuse their memory. `pngFolder` (null: no files) must
// outlive the writer; `encoder` (null: none) stays open, owned by the caller.
class FrameWriter {
public:
    FrameWriter(const std::filesystem::path* pngFolder, FILE* encoder, int width, int height, size_t capacity);
    ~FrameWriter();  // finish()
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    void push(const CapturedFrame& frame);
    // How many of the pushed frames are released, in push order.
    int64_t released();
    // Waits until the first `count` pushed frames are released.
    void waitReleased(int64_t count);
    // Waits for every pushed frame to be written, then ends the thread.
    void finish();

    bool pngFailed() const { return pngFailure.load(); }
    bool encoderFailed() const { return encoderFailure.load(); }
    // Seconds the drawing thread waited in push; seconds the writer spent handing the
    // encoder its frames (the pipe blocks while the encoder is behind). Read the second
    // after finish().
    double pushWait() const { return pushSeconds; }
    double encoderWait() const { return encoderSeconds; }

private:
    void run();
    void writePngFrame(int64_t number, const std::vector<uint8_t>& rgb);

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

// --- Progress and figures ------------------------------------------------------------
bool isTerminal(FILE* stream);

// "frame 120 of 4560, 58.3 fps, 1:16 left" on stderr after every frame drawn: rewritten
// in place a few times a second on a terminal (ending with the final count), otherwise
// an occasional plain line.
class ProgressLine {
public:
    ProgressLine(int64_t total, bool quiet);
    void frameDone(int64_t done);

private:
    using Clock = std::chrono::steady_clock;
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
CpuSeconds cpuSecondsNow();

// The capture's last line, for people and for the capture benchmark, which reads it:
// "meadow: captured 4560 frames in 75.3 s, 0.99 of their length; CPU 95.2 s here, 20.1 s in
// the encoder; the drawing waited 0.4 s for the writer, the writer 3.1 s for the encoder"
void reportCapture(int64_t frames, double spanSeconds, double wallSeconds, const CpuSeconds& cpu, double pushWait,
                   double encoderWait);
