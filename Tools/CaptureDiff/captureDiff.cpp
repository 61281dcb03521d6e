// meadow-capture-diff: compares two captures of the show (meadow --capture DIR): the
// frame_NNNNN.png files they have in common, and their music.wav.
//
//   meadow-capture-diff [options] DIR_A DIR_B
//     --skip-rows FROM TO   leave pixel rows FROM..TO-1 out (repeatable; row 0 is the top)
//     --tolerance T         channel differences up to T count as equal (default 0)
//     --max-fraction F      a frame passes when at most this fraction of the compared
//                           pixels differ beyond the tolerance (default 0)
//     --max-mean M          a frame also fails when its mean channel difference (levels,
//                           over the compared pixels) is above M (default: no limit)
//     --diff DIR            write DIR/diff_NNNNN.png: differing pixels white on black
//     --music-tolerance N   the music passes when no two samples differ by more than N
//                           (default 0); with --frames-only it is not looked at
//     --music-file PATH     take DIR_B's music from PATH instead of DIR_B/music.wav, and
//                           let it run on past DIR_A's (a recording of the sound device)
//     --music-only          compare the music alone
//
// Prints one line per frame, one for the music and a summary naming the worst frames
// (by differing fraction and by mean difference); exits 0 when everything
// passes, 1 when something does not (or the captures share no frame, or only one has
// music), 2 on bad arguments or unreadable files.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "docsImage.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    std::vector<std::pair<int, int>> skippedRows;  // [from, to)
    int tolerance = 0;                             // 0..255
    double maxFraction = 0.0;                      // 0..1
    double maxMean = -1.0;                         // levels; negative: no limit
    std::string diffDir;
    int musicTolerance = 0;  // in 16-bit sample steps
    bool framesOnly = false;
    bool musicOnly = false;
    fs::path secondMusic;  // empty: DIR_B/music.wav, of the same length as DIR_A's
    fs::path first, second;
};

struct FrameResult {
    long long compared = 0;
    long long differing = 0;
    int largest = 0;
    double meanAbsolute = 0.0;  // over every compared channel
};

bool rowSkipped(const Options& options, int y) {
    for (const auto& [from, to] : options.skippedRows)
        if (y >= from && y < to) return true;
    return false;
}

FrameResult compare(const Options& options, const RgbImage& a, const RgbImage& b, RgbImage* diff) {
    FrameResult result;
    double absoluteSum = 0.0;
    for (int y = 0; y < a.height; ++y) {
        if (rowSkipped(options, y)) continue;
        for (int x = 0; x < a.width; ++x) {
            const size_t at = (size_t(y) * a.width + x) * 3;
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(a.rgb[at + c]) - int(b.rgb[at + c]));
                worst = std::max(worst, d);
                absoluteSum += d;
            }
            ++result.compared;
            result.largest = std::max(result.largest, worst);
            if (worst > options.tolerance) {
                ++result.differing;
                if (diff) diff->set(x, y, 0xFFFFFF);
            }
        }
    }
    if (result.compared > 0) result.meanAbsolute = absoluteSum / (3.0 * double(result.compared));
    return result;
}

bool parse(int argc, char** argv, Options& options) {
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto number = [&](double& value) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            value = std::strtod(argv[++i], &end);
            return end != argv[i] && *end == '\0';
        };
        double a = 0, b = 0;
        if (argument == "--skip-rows") {
            if (!number(a) || !number(b) || a < 0 || b < a) return false;
            options.skippedRows.emplace_back(int(a), int(b));
        } else if (argument == "--tolerance") {
            if (!number(a) || a < 0 || a > 255) return false;
            options.tolerance = int(a);
        } else if (argument == "--max-fraction") {
            if (!number(a) || a < 0 || a > 1) return false;
            options.maxFraction = a;
        } else if (argument == "--max-mean") {
            if (!number(a) || a < 0 || a > 255) return false;
            options.maxMean = a;
        } else if (argument == "--music-tolerance") {
            if (!number(a) || a < 0 || a > 65535) return false;
            options.musicTolerance = int(a);
        } else if (argument == "--music-file") {
            if (i + 1 >= argc) return false;
            options.secondMusic = argv[++i];
        } else if (argument == "--music-only") {
            options.musicOnly = true;
        } else if (argument == "--frames-only") {
            options.framesOnly = true;
        } else if (argument == "--diff") {
            if (i + 1 >= argc) return false;
            options.diffDir = argv[++i];
        } else if (!argument.empty() && argument[0] == '-') {
            return false;
        } else {
            folders.push_back(argument);
        }
    }
    if (folders.size() != 2 || (options.framesOnly && options.musicOnly)) return false;
    options.first = folders[0];
    options.second = folders[1];
    return true;
}

// The samples of a 16-bit PCM WAVE file (its "data" chunk); false when it is not one.
bool readWavSamples(const fs::path& path, std::vector<int16_t>& samples) {
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    if (!file) return false;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    auto u32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
            uint32_t(bytes[at + 3]) << 24;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    for (size_t at = 12; bytes.size() - at >= 8;) {
        const uint32_t size = u32(at + 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            const size_t available = std::min<size_t>(size, bytes.size() - at - 8) / 2;
            samples.resize(available);
            for (size_t i = 0; i < available; ++i)
                samples[i] = int16_t(uint16_t(bytes[at + 8 + 2 * i] | bytes[at + 9 + 2 * i] << 8));
            return true;
        }
        if (size > bytes.size() - at - 8) return false;
        at += 8 + size + (size & 1);
    }
    return false;
}

// 0 when the music passes, 1 when it does not, 2 when a file cannot be read.
int compareMusic(const Options& options) {
    const bool recording = !options.secondMusic.empty();
    const fs::path a = options.first / "music.wav", b = recording ? options.secondMusic : options.second / "music.wav";
    std::error_code error;
    const bool haveA = fs::exists(a, error), haveB = fs::exists(b, error);
    if (!haveA && !haveB) {
        std::printf("music.wav: in neither capture\n");
        return 0;
    }
    if (haveA != haveB) {
        std::printf("music.wav: only %s exists  FAIL\n", (haveA ? a : b).string().c_str());
        return 1;
    }
    std::vector<int16_t> left, right;
    if (!readWavSamples(a, left) || !readWavSamples(b, right)) {
        std::fprintf(stderr, "meadow-capture-diff: cannot read music.wav in both folders as 16-bit PCM\n");
        return 2;
    }
    if (recording && right.size() > left.size()) right.resize(left.size());
    if (left.size() != right.size()) {
        std::printf("music.wav: %zu and %zu samples  FAIL\n", left.size(), right.size());
        return 1;
    }
    size_t differing = 0;
    int largest = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        const int d = std::abs(int(left[i]) - int(right[i]));
        if (d != 0) ++differing;
        largest = std::max(largest, d);
    }
    const bool pass = largest <= options.musicTolerance;
    std::printf("music.wav: %zu of %zu samples differ, largest difference %d%s\n", differing, left.size(), largest,
                pass ? "" : "  FAIL");
    return pass ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(
            stderr,
            "usage: meadow-capture-diff [--skip-rows FROM TO]... [--tolerance T] [--max-fraction F] [--max-mean M] "
            "[--diff DIR] [--music-tolerance N] [--music-file PATH] [--frames-only | --music-only] DIR_A DIR_B\n");
        return 2;
    }
    if (options.musicOnly) return compareMusic(options);
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(options.first, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("frame_", 0) == 0 && entry.path().extension() == ".png" &&
            fs::exists(options.second / name, error))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    if (!options.diffDir.empty()) fs::create_directories(options.diffDir, error);

    int failed = 0;
    double worstFraction = 0.0, worstMean = 0.0;
    std::string worstFractionFrame, worstMeanFrame;
    for (const std::string& name : names) {
        RgbImage a, b;
        if (!readPng((options.first / name).string(), a) || !readPng((options.second / name).string(), b)) {
            std::fprintf(stderr, "meadow-capture-diff: cannot read %s in both folders\n", name.c_str());
            return 2;
        }
        if (a.width != b.width || a.height != b.height) {
            std::printf("%s: sizes differ (%dx%d, %dx%d)\n", name.c_str(), a.width, a.height, b.width, b.height);
            ++failed;
            continue;
        }
        RgbImage diff(a.width, a.height);
        const FrameResult r = compare(options, a, b, options.diffDir.empty() ? nullptr : &diff);
        const double fraction = r.compared > 0 ? double(r.differing) / double(r.compared) : 0.0;
        if (worstFractionFrame.empty() || fraction > worstFraction) {
            worstFraction = fraction;
            worstFractionFrame = name;
        }
        if (worstMeanFrame.empty() || r.meanAbsolute > worstMean) {
            worstMean = r.meanAbsolute;
            worstMeanFrame = name;
        }
        const bool pass =
            fraction <= options.maxFraction && (options.maxMean < 0.0 || r.meanAbsolute <= options.maxMean);
        if (!pass) ++failed;
        std::printf("%s: %lld of %lld pixels differ beyond %d (%.4f%%), largest difference %d, mean %.4f%s\n",
                    name.c_str(), r.differing, r.compared, options.tolerance, 100.0 * fraction, r.largest,
                    r.meanAbsolute, pass ? "" : "  FAIL");
        if (!options.diffDir.empty()) {
            const std::string number = name.substr(6);  // "NNNNN.png"
            writePng((fs::path(options.diffDir) / ("diff_" + number)).string(), diff);
        }
    }
    if (names.empty()) {
        std::printf("no frames in common\n");
        return 1;
    }
    const int music = options.framesOnly ? 0 : compareMusic(options);
    if (music == 2) return 2;
    std::printf("%zu frames compared, %d over the limit, worst %.4f%% of pixels differing (%s), worst mean "
                "difference %.4f (%s)%s\n",
                names.size(), failed, 100.0 * worstFraction, worstFractionFrame.c_str(), worstMean,
                worstMeanFrame.c_str(), music == 0 ? "" : "; the music differs");
    return failed == 0 && music == 0 ? 0 : 1;
}
