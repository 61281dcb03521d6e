// meadow-xm render: the song through the show's block renderer into a WAV or raw PCM
// file or standard output, optionally with one WAV per channel beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "XmTool/songControl.h"
#include "XmTool/xmTool.h"

namespace {

struct RenderSetup {
    Song* song;
    int32_t rate;
    SpanMixer mixer;
    TickPlan plan;
    int64_t* framesRendered;  // every frame the renders made, outputs and stems together
};

constexpr size_t kOutputBufferBytes = size_t{1} << 20;

// A note still sounding when the tail runs out is faded over this much, not cut with a click.
constexpr double kCutFadeSeconds = 0.05;

int64_t longestTail(int32_t rate) { return static_cast<int64_t>(kMaxTailSeconds * rate); }

// Fades out the output frames [end - fadeFrames, end) found in `pcm`, a stretch of output
// that begins at frame `first`.
void fadeOutEnd(int16_t* pcm, int32_t frames, int64_t first, int64_t end, int64_t fadeFrames) {
    const int64_t from = end - fadeFrames;
    for (int32_t i = 0; i < frames; ++i) {
        const int64_t frame = first + i;
        if (frame < from || frame >= end) continue;
        const float gain = static_cast<float>(end - frame) / static_cast<float>(fadeFrames);
        for (int side = 0; side < 2; ++side) {
            int16_t& sample = pcm[2 * i + side];
            sample = static_cast<int16_t>(std::lrintf(static_cast<float>(sample) * gain));
        }
    }
}

int64_t cutFadeFrames(int32_t rate, int64_t tailFrames) {
    return std::min<int64_t>(static_cast<int64_t>(kCutFadeSeconds * rate), tailFrames);
}

bool render(const RenderSetup& setup, int64_t frames, const PcmSink& sink) {
    applyTickPlan(setup.song, setup.plan);
    *setup.framesRendered += frames;
    return renderSongOffline(setup.song, setup.rate, 0, frames, sink, setup.mixer);
}

// Renders the song to its end (songFrames) and on while its last notes fade: the song's
// frames go to `sink` as they come, the tail is kept and cut after its last sound.
// The frames rendered in all, or -1 when the sink refused.
int64_t renderWithTail(const RenderSetup& setup, int64_t songFrames, const PcmSink& sink) {
    const int64_t tailEnd = songFrames + longestTail(setup.rate);
    std::vector<int16_t> tail;
    int64_t frame = 0;
    const bool rendered = render(setup, tailEnd, [&](const int16_t* pcm, int32_t frames) {
        const int64_t songPart = std::max<int64_t>(0, std::min<int64_t>(frames, songFrames - frame));
        frame += frames;
        if (songPart > 0 && !sink(pcm, static_cast<int32_t>(songPart))) return false;
        tail.insert(tail.end(), pcm + songPart * 2, pcm + int64_t{frames} * 2);
        return true;
    });
    if (!rendered) return -1;
    size_t sounding = tail.size();
    while (sounding > 0 && tail[sounding - 1] == 0) --sounding;
    const int32_t tailFrames = static_cast<int32_t>((sounding + 1) / 2);
    if (sounding == tail.size()) {
        fadeOutEnd(tail.data(), tailFrames, songFrames, songFrames + tailFrames, cutFadeFrames(setup.rate, tailFrames));
    }
    if (tailFrames > 0 && !sink(tail.data(), tailFrames)) return -1;
    return songFrames + tailFrames;
}

PcmSink writeTo(std::FILE* file) {
    return [file](const int16_t* pcm, int32_t frames) { return writePcm16(file, pcm, frames); };
}

// Copies everything in `from` (read from its start) to `to`.
bool copyStream(std::FILE* from, std::FILE* to) {
    if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) return false;
    std::vector<char> chunk(kOutputBufferBytes);
    size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), from)) > 0) {
        if (std::fwrite(chunk.data(), 1, got, to) != got) return false;
    }
    return std::ferror(from) == 0;
}

// A WAV of the song and its fade on a stream that cannot seek: the length is known only
// once the tail has been rendered, and the header must come first, so the one rendering
// goes to a scratch file and from there after its header. The frames written, or -1.
int64_t writeWavWithTailUnseekable(const RenderSetup& setup, std::FILE* file, int64_t songFrames) {
    std::FILE* scratch = std::tmpfile();
    if (scratch == nullptr) return -1;
    std::vector<char> buffer(kOutputBufferBytes);
    std::setvbuf(scratch, buffer.data(), _IOFBF, buffer.size());
    int64_t written = renderWithTail(setup, songFrames, writeTo(scratch));
    if (written >= 0 && !(writeWavHeader(file, setup.rate, written) && copyStream(scratch, file))) written = -1;
    std::fclose(scratch);
    return written;
}

// Writes one output. `frames` < 0: the song's length plus its fade, found while
// rendering (a WAV header is then rewritten at the end, or written first on a stream
// that cannot seek). The frames written, or -1.
int64_t writeOutput(const RenderSetup& setup, std::FILE* file, OutputFormat format, int64_t frames,
                    int64_t songFrames) {
    const bool wav = format == OutputFormat::kWav;
    if (frames < 0 && wav && std::fseek(file, 0, SEEK_CUR) != 0)
        return writeWavWithTailUnseekable(setup, file, songFrames);
    const int64_t longest = songFrames + longestTail(setup.rate);
    if (frames >= 0) {
        if (wav && !writeWavHeader(file, setup.rate, frames)) return -1;
        if (setup.plan.holdFrame < 0 || frames != longest) return render(setup, frames, writeTo(file)) ? frames : -1;
        // The tail ran out while a note sounded: the same fade as the rendering that found it.
        const int64_t fadeFrames = cutFadeFrames(setup.rate, longest - songFrames);
        std::vector<int16_t> piece;
        int64_t first = 0;
        const bool rendered = render(setup, frames, [&](const int16_t* pcm, int32_t count) {
            piece.assign(pcm, pcm + int64_t{count} * 2);
            fadeOutEnd(piece.data(), count, first, longest, fadeFrames);
            first += count;
            return writePcm16(file, piece.data(), count);
        });
        return rendered ? frames : -1;
    }
    if (wav && !writeWavHeader(file, setup.rate, longest)) return -1;
    const int64_t written = renderWithTail(setup, songFrames, writeTo(file));
    if (written < 0) return -1;
    if (wav && (std::fseek(file, 0, SEEK_SET) != 0 || !writeWavHeader(file, setup.rate, written))) return -1;
    return written;
}

// Opens a file to write without emptying it first. Rendering again over the same file is
// the common case, and freeing a large file's blocks only to take new ones cost more than
// the render's own writing: the new bytes go over the old ones, and cutAfter removes what
// is left of the old file beyond them.
std::FILE* openForWriting(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) return nullptr;
    std::FILE* file = ::fdopen(descriptor, "w");
    if (file == nullptr) ::close(descriptor);
    return file;
}

// Ends a regular file after its first `bytes` bytes (devices and pipes have no length).
bool cutAfter(std::FILE* file, int64_t bytes) {
    struct stat status {};
    if (std::fflush(file) != 0 || ::fstat(::fileno(file), &status) != 0) return false;
    if (!S_ISREG(status.st_mode) || status.st_size <= bytes) return true;
    return ::ftruncate(::fileno(file), static_cast<off_t>(bytes)) == 0;
}

int64_t outputBytes(OutputFormat format, int64_t frames) {
    return frames * 4 + (format == OutputFormat::kWav ? kWavHeaderBytes : 0);
}

// Opens, writes and closes one output file ("-": standard output); a failed file is removed.
int64_t writeOutputFile(const RenderSetup& setup, const std::string& path, OutputFormat format, int64_t frames,
                        int64_t songFrames) {
    const bool toStdout = path == "-";
    std::FILE* file = toStdout ? stdout : openForWriting(path);
    if (file == nullptr) return -1;
    // Blocks come 3.5 kB at a time: a large buffer saves a write call for each (the C
    // library keeps its own few kilobytes unless it is given the memory). Standard output's
    // buffer lives as long as the process, since the stream does.
    static std::vector<char> stdoutBuffer;
    std::vector<char> fileBuffer;
    std::vector<char>& buffer = toStdout ? stdoutBuffer : fileBuffer;
    if (buffer.empty()) {
        buffer.resize(kOutputBufferBytes);
        std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    }
    int64_t written = writeOutput(setup, file, format, frames, songFrames);
    if (written >= 0 && !toStdout && !cutAfter(file, outputBytes(format, written))) written = -1;
    const bool closed = toStdout ? std::fflush(file) == 0 : std::fclose(file) == 0;
    if (!closed) written = -1;
    if (written < 0 && !toStdout) std::remove(path.c_str());
    return written;
}

std::string stemPath(const std::string& directory, int32_t channel) {
    char name[32];
    std::snprintf(name, sizeof name, "channel%02d.wav", channel + 1);
    return (std::filesystem::path(directory) / name).string();
}

}  // namespace

int renderCommand(const char* path, const char* outPath, const Options& options) {
    if (std::string(outPath) == "-" && isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "meadow-xm: standard output is a terminal; send it to a file or a pipe\n");
        return kBadCommandLine;
    }
    Song* song = loadOrComplain(path);
    if (song == nullptr) return kFailed;
    struct SongRelease {
        Song* song;
        ~SongRelease() { freeSong(song); }
    } release{song};
    if (!optionsFitSong(options, song)) return kBadCommandLine;

    int64_t framesRendered = 0;
    struct RenderStats {
        const int64_t& frames;
        // MEADOW_AUDIO_STATS=1 shows how much rendering the command took, as the show's
        // audio output shows its blocks.
        ~RenderStats() {
            const char* wanted = std::getenv("MEADOW_AUDIO_STATS");
            if (wanted != nullptr && std::strcmp(wanted, "1") == 0)
                std::fprintf(stderr, "meadow-xm: %lld frames rendered\n", static_cast<long long>(frames));
        }
    } stats{framesRendered};
    RenderSetup setup{song, options.rate, shapingMixer(options.gainDb, options.separationPercent), {}, &framesRendered};
    setup.plan.start = startPosition(song, options.startOrder);
    setup.plan.audibleChannels = audibleChannels(options, song->channelCount);
    int64_t frames = -1;
    int64_t songFrames = 0;
    if (options.secondsGiven) {
        frames = std::llround(options.seconds * options.rate);
    } else {
        const SongLength length = measureSong(song, options.rate, setup.plan.start, options.loops);
        if (length.endless) {
            std::fprintf(stderr, "meadow-xm: %s does not repeat within %d hours; give --seconds\n", path,
                         kSongLengthLimitSeconds / 3600);
            return kFailed;
        }
        songFrames = length.frames;
        setup.plan.holdFrame = songFrames;
    }

    frames = writeOutputFile(setup, outPath, options.format, frames, songFrames);
    if (frames < 0) {
        std::fprintf(stderr, "meadow-xm: cannot write %s\n", outPath);
        return kFailed;
    }
    if (options.stemsDirectory.empty()) return kDone;

    std::error_code error;
    std::filesystem::create_directories(options.stemsDirectory, error);
    const uint32_t audible = setup.plan.audibleChannels;
    for (int32_t c = 0; c < song->channelCount && c < 32; ++c) {
        setup.plan.audibleChannels = audible & (1u << c);
        const std::string stem = stemPath(options.stemsDirectory, c);
        if (writeOutputFile(setup, stem, OutputFormat::kWav, frames, songFrames) < 0) {
            std::fprintf(stderr, "meadow-xm: cannot write %s\n", stem.c_str());
            return kFailed;
        }
    }
    return kDone;
}
