// The encoder's command line: H.264 and AAC from raw frames and the music's WAV, as each
// preset wants them.
#include <algorithm>
#include <cstring>

#include "Capture/Capture.h"

namespace {

struct PresetName {
    const char* name;
    VideoPreset preset;
};
constexpr PresetName kPresetNames[] = {
    {"fast", VideoPreset::fast},
    {"upload", VideoPreset::upload},
    {"party", VideoPreset::party},
};

// H.264 level 4.1's limits, in 16 × 16 macroblocks.
constexpr int64_t kLevel41FrameBlocks = 8192;
constexpr int64_t kLevel41BlocksPerSecond = 245760;

int64_t macroblocks(int pixels) { return (int64_t{pixels} + 15) / 16; }

}  // namespace

bool parseVideoPreset(const char* name, VideoPreset& preset) {
    for (const PresetName& entry : kPresetNames)
        if (std::strcmp(name, entry.name) == 0) {
            preset = entry.preset;
            return true;
        }
    return false;
}

int32_t presetMusicRate(VideoPreset preset) { return preset == VideoPreset::fast ? 44100 : 48000; }

std::string presetRefusal(VideoPreset preset, int width, int height, int64_t rateNum, int64_t rateDen) {
    if (preset != VideoPreset::party) return "";
    const int64_t frameBlocks = macroblocks(width) * macroblocks(height);
    // Compared in whole numbers: blocks * num / den <= limit.
    if (frameBlocks <= kLevel41FrameBlocks && frameBlocks * rateNum <= kLevel41BlocksPerSecond * rateDen) return "";
    return "the party preset's H.264 level 4.1 takes 1920x1080 or 1440x1080 up to 30 fps and 1280x720 or 960x720 up "
           "to 60 fps, not " +
        std::to_string(width) + "x" + std::to_string(height) + " at " +
        std::to_string(static_cast<double>(rateNum) / static_cast<double>(rateDen)).substr(0, 6) + " fps";
}

std::string encoderCommand(const VideoEncoding& encoding) {
    // The frames come converted (on the writer thread, from the bytes as read back): a
    // third of the bytes through the pipe, and no conversion inside the encoder's process.
    std::string command = "ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt yuv420p -s " +
        std::to_string(encoding.width) + "x" + std::to_string(encoding.height) + " -framerate " +
        std::to_string(encoding.rateNum) + "/" + std::to_string(encoding.rateDen) + " -i -";
    // The WAV is mixed at the rate the preset encodes: no resampling in the encoder.
    const char* audioRate = encoding.preset == VideoPreset::fast ? "192k"
        : encoding.preset == VideoPreset::upload                 ? "384k"
                                                                 : "256k";
    if (!encoding.musicPath.empty())
        command += " -i " + shellQuoted(encoding.musicPath) + " -map 0:v -map 1:a -c:a aac -b:a " + audioRate;
    // A GOP of half a second (rounded to whole frames), closed, with no key frames between
    // (no scene cuts): sites cut and re-encode at those frames.
    const int64_t halfSecond = std::max<int64_t>(1, (encoding.rateNum + encoding.rateDen) / (2 * encoding.rateDen));
    const std::string gop = std::to_string(halfSecond);
    switch (encoding.preset) {
    case VideoPreset::fast:
        // x264's fastest preset: over the whole show at 60 fps the encoder (AAC included)
        // takes about a sixth of the CPU time the drawing takes, and the file is larger
        // for it (4.5 Mbit/s at 800 x 600, 9.9 Mbit/s at 1920 x 1080).
        command += " -c:v libx264 -preset ultrafast -crf 18";
        break;
    case VideoPreset::upload:
        // x264's "veryfast" (CABAC, B-frames, a wider motion search): on five seconds of the
        // fire at 800 x 600 a third of the size of "ultrafast" at the same quality and GOP,
        // for 2.8 times its CPU, which the whole show at that size still affords within
        // its length; "faster" would take 1.7 times more again for a file no smaller.
        command += " -c:v libx264 -preset veryfast -profile:v high -crf 18 -g " + gop + " -keyint_min " + gop +
            " -sc_threshold 0 -flags +cgop";
        break;
    case VideoPreset::party:
        // A constant rate (x264 fills what a frame leaves unused), as the rules ask for a
        // floor: a mean rate falls far below it on the dark opening and closing seconds.
        command += " -c:v libx264 -preset veryfast -profile:v main -level:v 4.1 -b:v 8M -maxrate 8M -bufsize 8M"
                   " -x264-params nal-hrd=cbr -g " +
            gop + " -keyint_min " + gop + " -sc_threshold 0 -flags +cgop";
        break;
    }
    // The stream says which matrix made its colours, so that players do not take BT.709 for HD sizes.
    command += " -pix_fmt yuv420p -colorspace smpte170m -color_range tv -movflags +faststart " +
        shellQuoted(encoding.outputFile);
    return command;
}
