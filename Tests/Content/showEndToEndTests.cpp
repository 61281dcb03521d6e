// The whole show, end to end: Data.rar as the build makes it, the show captured headless
// at a low frame rate, and the story checked on the pixels and in the music.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Show/timeline.h"
#include "docsImage.h"

namespace fs = std::filesystem;

namespace {

// Capture rate in frames per second. at() multiplies seconds by it to pick a frame, so 70 s is
// frame 280, and the setup passes it to the show as --fps.
constexpr int kFps = 4;

// The thresholds in countPixels make these classes disjoint: no pixel can pass two of the tests. A
// pixel may pass none of them, so the five fractions add up to at most 1.
struct PixelCounts {
    double black = 0, rain = 0, ember = 0, green = 0, grey = 0;  // fractions of the frame
};

// Counts each class over every pixel, then divides by width times height. at() returns before
// calling this when the frame could not be read, so the divisor is never zero here.
PixelCounts countPixels(RgbImage& frame) {
    PixelCounts counts;
    const double pixels = double(frame.width) * frame.height;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const uint8_t* p = frame.at(x, y);
            int r = p[0], g = p[1], b = p[2];
            // hi and lo give the spread between channels. A small spread means an unsaturated
            // pixel, which the black and grey tests rely on.
            int hi = std::max({r, g, b}), lo = std::min({r, g, b});
            if (hi < 8) counts.black += 1;
            // Raindrops add deep blue: brighter than the sky's blue (166).
            if (b >= 180 && b > r + 90 && b > g + 90) counts.rain += 1;
            // Embers add orange: red far above green and blue.
            if (r >= 180 && r > g + 60 && r > b + 60) counts.ember += 1;
            // Green counts a pixel whose green channel is more than 40 above both red and blue, as
            // in the tree's crown.
            if (g > r + 40 && g > b + 40) counts.green += 1;
            // Grey needs a spread under 24 and a brightness between 45 and 230. This keeps out
            // black borders and near-white title pixels.
            if (hi - lo < 24 && hi > 45 && hi < 230) counts.grey += 1;
        }
    counts.black /= pixels;
    counts.rain /= pixels;
    counts.ember /= pixels;
    counts.green /= pixels;
    counts.grey /= pixels;
    return counts;
}

// Runs the show once for the whole suite and lets every test read the same folder of frames. The
// test order does not matter because each test only reads.
class ShowCapture : public ::testing::Test {
protected:
    // When the executable or the archive is missing, the reason is stored instead of failing.
    // SetUp then skips every test with it.
    static void SetUpTestSuite() {
        const fs::path build = MEADOW_BINARY_DIR;
        if (!fs::exists(build / "meadow") || !fs::exists(build / "Data.rar")) {
            skipReason() = "the show or Data.rar is not built";
            return;
        }
        // The show reads Data.rar from the folder it runs in.
        const fs::path run = fs::path(MEADOW_BINARY_DIR) / "tests" / "showEndToEnd";
        // Old frames are removed first, so a failed capture cannot pass on files left from an
        // earlier run.
        fs::remove_all(run);
        fs::create_directories(run);
        fs::copy_file(build / "Data.rar", run / "Data.rar");
        const std::string command = "cd '" + run.string() + "' && '" + (build / "meadow").string() +
            "' --capture frames --fps " + std::to_string(kFps) + " > capture.log 2>&1";
        // The shell status is stored rather than asserted here; SetUp fails each test on a nonzero
        // status.
        captureStatus() = std::system(command.c_str());
        // frames() is set only after a run, so TearDownTestSuite finds it empty and deletes
        // nothing when the suite was skipped.
        frames() = run / "frames";
    }

    // Some 300 frames: keep them only while the checks read them.
    static void TearDownTestSuite() {
        std::error_code error;
        if (!frames().empty()) fs::remove_all(frames(), error);
    }

    // Function-local statics hold the suite's state, because the static SetUpTestSuite and the
    // per-test methods share it.
    static std::string& skipReason() {
        static std::string reason;
        return reason;
    }
    static int& captureStatus() {
        static int status = -1;
        return status;
    }
    static fs::path& frames() {
        static fs::path path;
        return path;
    }

    void SetUp() override {
        if (!skipReason().empty()) GTEST_SKIP() << skipReason();
        ASSERT_EQ(captureStatus(), 0) << "meadow --capture failed";
    }

    // Rounds seconds times kFps to a frame number; for example 47.0 s gives frame_00188.png. A
    // missing or unreadable frame is reported and gives all-zero counts.
    static PixelCounts at(double seconds) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05ld.png", std::lround(seconds * kFps));
        RgbImage frame;
        EXPECT_TRUE(readPng((frames() / name).string(), frame)) << name;
        // Empty counts make the caller's checks fail instead of reading pixels that are not there.
        if (frame.width == 0) return {};
        EXPECT_EQ(frame.width, 800);
        EXPECT_EQ(frame.height, 600);
        return countPixels(frame);
    }
};

TEST_F(ShowCapture, OpensFromBlackAndClosesToBlack) {
    for (double t : {0.25, 1.0, 1.5}) EXPECT_GT(at(t).black, 0.99) << t << " s";
    EXPECT_LT(at(5).black, 0.3);
    EXPECT_LT(at(70).black, 0.3);
    // From kClosingStart on, the black fraction must grow at each later second as the bands close.
    double previous = at(kClosingStart).black;
    for (double t : {kClosingStart + 1, kClosingStart + 2, kClosingStart + 3}) {
        double now = at(t).black;
        EXPECT_GT(now, previous) << "the bands close at " << t << " s";
        previous = now;
    }
    EXPECT_GT(at(kShowEnd - 0.5).black, 0.99);
}

TEST_F(ShowCapture, RainFallsOnlyWhileTheCloudRains) {
    for (double t : {5.0, 6.0, 7.0, 8.0, 9.0}) EXPECT_GT(at(t).rain, 0.001) << t << " s";
    for (double t : {14.0, 20.0, 30.0, 40.0}) EXPECT_LT(at(t).rain, 0.0002) << t << " s";
    for (double t : {47.0, 50.0, 53.0}) EXPECT_GT(at(t).rain, 0.0005) << t << " s";
}

TEST_F(ShowCapture, TheTreeBurnsGreysAndSmokes) {
    for (double t : {20.0, 21.0}) EXPECT_LT(at(t).ember, 0.0003) << "no fire yet at " << t << " s";
    int burning = 0;
    // Eight frames, 25 s to 32 s; a boolean adds 1 for each frame whose ember fraction is above
    // 0.001.
    for (double t = 25; t <= 32; t += 1) burning += at(t).ember > 0.001;
    EXPECT_GE(burning, 6) << "embers at the foot of the trunk from 25 s";
    EXPECT_GT(at(40).green, 0.05) << "a green crown before the fire greys it";
    EXPECT_LT(at(48).green, 0.002);
    EXPECT_GT(at(48).grey, 0.05) << "grey tree and smoke";
}

TEST_F(ShowCapture, TheMusicPlaysThroughTheShow) {
    std::ifstream wav(frames() / "music.wav", std::ios::binary);
    ASSERT_TRUE(wav) << "music.wav";
    std::vector<char> bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
    // 44.1 kHz 16-bit stereo PCM in the "data" chunk.
    const std::string text(bytes.begin(), bytes.end());
    // The search starts at byte 12, past the RIFF header. Samples begin 8 bytes after "data", past
    // the chunk id and size.
    const size_t data = text.find("data", 12);
    ASSERT_NE(data, std::string::npos);
    // 16-bit stereo takes 4 bytes per sample frame, so 70 s needs more than 44100 × 4 × 70 bytes.
    ASSERT_GT(bytes.size(), data + 8 + 44100u * 4 * 70) << "about the whole show";
    const int16_t* samples = reinterpret_cast<const int16_t*>(bytes.data() + data + 8);
    const size_t count = (bytes.size() - data - 8) / 2;
    for (int second = 1; second < 74; ++second) {
        double sum = 0;
        // One second holds 88200 int16 values (two channels). The RMS of each second, scaled by
        // 32768, must pass 0.005.
        size_t begin = size_t(second) * 88200, end = std::min(count, begin + 88200);
        for (size_t i = begin; i < end; ++i) sum += double(samples[i]) * samples[i];
        EXPECT_GT(std::sqrt(sum / double(end - begin)) / 32768.0, 0.005) << "silent at " << second << " s";
    }
}

}  // namespace
