// The letterbox bands and the credit line, checked on the pixels of whole show frames
// (no Data.rar beside the tests: empty meshes on the blue sky).
#include "Show/sceneFrame.h"
#include "Show/viewHelpers.h"
#include "Tests/Platform/glTestContext.h"

namespace {

bool isWhite(const RgbPixel& p) { return p.r > 200 && p.g > 200 && p.b > 200; }

// Rows (top row 0) that are black across the whole width.
std::vector<bool> blackRows(const FrameGrab& frame) {
    std::vector<bool> rows(FrameGrab::height, true);
    for (int y = 0; y < FrameGrab::height; ++y)
        for (int x = 0; x < FrameGrab::width && rows[y]; x += 7) rows[y] = frame.isBlack(x, y);
    return rows;
}

}  // namespace

class ShowFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        prepareShow(show, false);
        if (!show.window.create()) GTEST_SKIP() << "no OpenGL context can be created here";
        prepareGraphics(show);
    }
    void drawAt(double t) {
        show.window.clear();
        drawSceneFrame(show, t, 1.0 / 60.0);
    }
    Show show;
};

TEST_F(ShowFrameTest, TheScreenIsBlackUntilTheBandsOpen) {
    for (double t : {0.01, 0.5, 1.49}) {
        drawAt(t);
        const std::vector<bool> rows = blackRows(FrameGrab());
        EXPECT_EQ(std::count(rows.begin(), rows.end(), false), 0) << "at " << t << " s";
    }
    drawAt(1.65);  // only the title's first letter, in the upper band, breaks the black
    const std::vector<bool> rows = blackRows(FrameGrab());
    EXPECT_EQ(std::count(rows.begin() + 66, rows.end(), false), 0);
    drawAt(2.5);  // opening: the middle shows the sky
    const FrameGrab frame;
    EXPECT_FALSE(frame.isBlack(400, 300));
}

TEST_F(ShowFrameTest, OpenBandsCoverExactlyTheRowsBeyondPointSevenEight) {
    // From 4 s the bands cover |y| >= 0.78: y = 0.78 lies at 1.78 × 300 = 534 pixels
    // from the bottom, so rows 0..65 and 534..599 (top row 0) are black, nothing else.
    drawAt(30.0);  // between two credit lines
    const std::vector<bool> rows = blackRows(FrameGrab());
    for (int y = 0; y < FrameGrab::height; ++y) EXPECT_EQ(rows[y], y <= 65 || y >= 534) << "row " << y;
}

TEST_F(ShowFrameTest, ClosingBandsMeetAtSeventyFiveSeconds) {
    // At 73.5 s the second pair of bands covers |y| >= 0.5: rows 0..149 and 450..599.
    drawAt(73.5);
    const std::vector<bool> rows = blackRows(FrameGrab());
    for (int y : {0, 149, 450, 599}) EXPECT_TRUE(rows[y]) << "row " << y;
    for (int y : {151, 300, 448}) EXPECT_FALSE(rows[y]) << "row " << y;
    drawAt(75.0);
    const std::vector<bool> closed = blackRows(FrameGrab());
    EXPECT_EQ(std::count(closed.begin(), closed.end(), false), 0);
}

TEST_F(ShowFrameTest, TheWrittenTitleIsWhiteInsideTheUpperBand) {
    // "- meadow -" is fully written 10 / 3.3 s after 1.5 s and starts to vanish 14 / 3.3 s
    // after it; at 5 s every letter stands at full size.
    drawAt(5.0);
    const FrameGrab frame;
    int white = 0, leftmost = 800, rightmost = -1;
    for (int y = 0; y < FrameGrab::height; ++y)
        for (int x = 0; x < FrameGrab::width; ++x)
            if (isWhite(frame.at(x, y))) {
                ASSERT_LE(y, 65) << "white below the upper band at column " << x;
                ++white;
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
            }
    EXPECT_GT(white, 500);
    // The line starts at x = -0.3 (column 280) and spans about its ten glyphs.
    EXPECT_NEAR(leftmost, 280, 12);
    EXPECT_GT(rightmost, 450);
    EXPECT_LT(rightmost, 650);

    // Long after the title has vanished and before the next line, the band is empty.
    drawAt(12.0);
    const FrameGrab later;
    for (int y = 0; y < 66; ++y)
        for (int x = 0; x < FrameGrab::width; x += 3) ASSERT_TRUE(later.isBlack(x, y)) << x << "," << y;
}

TEST_F(ShowFrameTest, AnimatedTextWritesAndThenEatsTheLine) {
    // White area of "MMMM" (n = 4, N = 8) at a phase: letters appear one per unit of
    // phase, all stand at N, and vanish from the last one back once p passes N.
    auto whiteAt = [&](double phase) {
        show.window.clear();
        show.renderer->setOverlay();
        show.renderer->beginText();
        show.renderer->translate({-0.8f, 0.0f, 0.0f});
        show.renderer->scale({0.3f, 0.3f, 0.3f});
        drawAnimatedText(*show.renderer, show.font, "MMMM", phase);
        show.renderer->endText();
        const FrameGrab frame;
        int white = 0;
        for (int y = 0; y < FrameGrab::height; ++y)
            for (int x = 0; x < FrameGrab::width; ++x) white += isWhite(frame.at(x, y)) ? 1 : 0;
        return white;
    };
    const double oneLetter = whiteAt(1.0);  // first at full size, second at size 0
    ASSERT_GT(oneLetter, 300);
    EXPECT_EQ(whiteAt(0.0), 0);  // the first letter at size 0
    EXPECT_NEAR(whiteAt(8.0) / oneLetter, 4.0, 0.3);
    EXPECT_NEAR(whiteAt(10.0) / oneLetter, 2.0, 0.2);  // q = 2: the last two are gone
    EXPECT_EQ(whiteAt(16.0), 0);
}
