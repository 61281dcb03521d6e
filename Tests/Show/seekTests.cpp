// Starting over and seeking, held against a run that draws every frame from 0 on the
// same fixed step: the frames must be the same bytes. Run with the build's Data.rar (the
// test moves into the build folder when it holds one), so rain, fire and leaf are real.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

#include "Show/sceneFrame.h"

namespace {

// A small picture keeps the run from 0 quick; the fixed step is a capture's like any other.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr FrameRate kStep{15, 1};

// Across the acts at 15 frames a second: the last frame of the rain (9.93 s), the growth's
// first, the leaf's drop and fall, the fire, the greying tree, the smoke's first frame, the
// ashes, and the last frame shown.
constexpr int64_t kFrames[] = {149, 150, 255, 300, 450, 660, 676, 840, 1139};

std::vector<uint8_t> grab() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::vector<uint8_t> drawStep(Show& show, int64_t frame) {
    drawShowStep(show, kStep, frame, kWidth, kHeight);
    return grab();
}

class ShowSeek : public ::testing::TestWithParam<RendererKind> {
protected:
    void SetUp() override {
        std::error_code ignored;
        if (std::filesystem::exists(MEADOW_BINARY_DIR "/Data.rar", ignored))
            std::filesystem::current_path(MEADOW_BINARY_DIR, ignored);
        prepareShow(show, false);
        if (!show.window.create()) GTEST_SKIP() << "no OpenGL context can be created here";
        if (!prepareGraphics(show, GetParam())) GTEST_SKIP() << "the renderer cannot run in this context";
    }

    // The frames of kFrames from a run drawing every frame from 0.
    std::map<int64_t, std::vector<uint8_t>> drawEveryFrame(int64_t last) {
        std::map<int64_t, std::vector<uint8_t>> frames;
        size_t next = 0;
        for (int64_t k = 0; k <= last; ++k) {
            drawShowStep(show, kStep, k, kWidth, kHeight);
            if (next < std::size(kFrames) && kFrames[next] == k) frames[k] = grab(), ++next;
        }
        return frames;
    }

    Show show;
};

TEST_P(ShowSeek, SeeksGiveTheFramesOfARunFromTheStartAndAStartedShowRunsTheSameAgain) {
    const std::map<int64_t, std::vector<uint8_t>> reference = drawEveryFrame(kFrames[std::size(kFrames) - 1]);

    // Started over in the same process, without checkpoints: the same frames again.
    show.checkpoints.clear();
    startShow(show);
    for (int64_t k = 0; k <= 300; ++k) {
        drawShowStep(show, kStep, k, kWidth, kHeight);
        if (reference.count(k) != 0) {
            EXPECT_TRUE(grab() == reference.at(k)) << "second run, frame " << k;
        }
    }

    // From a fresh start without checkpoints, forwards through the table (each seek from
    // the last checkpoint the seeks before it took).
    show.checkpoints.clear();
    startShow(show);
    for (const int64_t k : kFrames) EXPECT_TRUE(drawStep(show, k) == reference.at(k)) << "seek to frame " << k;

    // Backwards, then forwards again; and each frame from a show started over.
    for (const int64_t k : {840, 300, 150, 676}) {
        EXPECT_TRUE(drawStep(show, k) == reference.at(k)) << "seek back and forth to frame " << k;
        startShow(show);
        EXPECT_TRUE(drawStep(show, k) == reference.at(k)) << "seek after a start to frame " << k;
    }
}

TEST_P(ShowSeek, StartsAndSeeksLeaveTheMemoryWhereItWas) {
    const auto roundOfSeeks = [&](int round) {
        startShow(show);
        for (int i = 0; i < 10; ++i) seekShow(show, kStep, (i * 373 + round * 97) % 1140);
    };
    roundOfSeeks(0);
    for (int64_t k = 0; k < 1140; k += 75) seekShow(show, kStep, k);  // every checkpoint taken
    const size_t before = mallinfo2().uordblks;
    for (int round = 1; round <= 10; ++round) roundOfSeeks(round);
    const size_t after = mallinfo2().uordblks;
    // The particles' lists may end a round at another capacity; nothing may pile up.
    EXPECT_LT(after, before + 2 * 1024 * 1024) << before << " bytes in use before, " << after << " after";
    EXPECT_EQ(show.checkpoints.size(), 15u);
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, ShowSeek, ::testing::Values(RendererKind::fixed, RendererKind::gles2),
                         [](const ::testing::TestParamInfo<RendererKind>& info) {
                             return info.param == RendererKind::fixed ? "fixed" : "gles2";
                         });

}  // namespace
