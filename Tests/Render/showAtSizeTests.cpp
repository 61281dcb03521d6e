// The show's frame at drawable sizes other than 800 x 600, through both renderers, and
// the gles2 renderer in a true OpenGL ES 2 context.
#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Show/sceneFrame.h"
#include "Particles/ParticleSystem.h"

namespace {

// An offscreen window of any size with its own context: compatibility or ES 2.
class SizedContext {
public:
    // If SDL, the window or the context fails, context stays null and ready() reports false, and
    // the tests skip. The 0 passed to setenv keeps any SDL_VIDEODRIVER already set. Resetting
    // attributes clears those left by an earlier ES or desktop context.
    SizedContext(int width, int height, bool es) : width(width), height(height) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_ResetAttributes();
        if (es) {
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        } else {
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        }
        // Attributes must be set before SDL_CreateWindow and SDL_GL_CreateContext, which read
        // them.
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window = SDL_CreateWindow("meadow test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window != nullptr) context = SDL_GL_CreateContext(window);
        if (context != nullptr) SDL_GL_MakeCurrent(window, context);
    }
    ~SizedContext() {
        // The context is deleted before the window it was made for.
        if (context != nullptr) SDL_GL_DeleteContext(context);
        if (window != nullptr) SDL_DestroyWindow(window);
    }
    bool ready() const { return context != nullptr; }

    // The show at demo time t (a fresh show, so a fresh random sequence), read back
    // with row 0 at the top; empty when the renderer cannot run here.
    std::vector<uint8_t> showFrame(RendererKind kind, double t) {
        std::vector<uint8_t> rgb;
        {
            // Show lives in the inner block, so its graphics are released while this context is
            // still current. Only rgb outlives it.
            Show show;
            prepareShow(show, false);
            // An empty result tells callers the renderer could not start. The tests assert on it
            // or compare sizes.
            if (!prepareGraphics(show, kind)) return rgb;
            drawShowFrame(show, t, 0.5, width, height);
            // RGBA: the one format an ES 2 context must read back.
            rgb.resize(static_cast<size_t>(width) * height * 3);
            // GL returns the bottom row first. The loop copies GL row height - 1 - y into row y
            // and drops alpha, so at 600 rows output row 0 comes from GL row 599.
            std::vector<uint8_t> bottomUp(static_cast<size_t>(width) * height * 4);
            // Rows are packed tightly, as the index arithmetic assumes.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    std::copy_n(bottomUp.data() + (static_cast<size_t>(height - 1 - y) * width + x) * 4, 3,
                                rgb.data() + (static_cast<size_t>(y) * width + x) * 3);
        }
        return rgb;
    }

    const int width, height;

private:
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

struct Rgb {
    int r, g, b;
};
// Indexes the top-down RGB buffer that showFrame produces, at (y * width + x) * 3.
Rgb pixel(const std::vector<uint8_t>& rgb, int width, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}
// Bars must be exactly zero in every channel; a near-black sky pixel does not count.
bool black(const Rgb& p) { return p.r == 0 && p.g == 0 && p.b == 0; }

// Columns [from, to) of every row black.
bool blackColumns(const std::vector<uint8_t>& rgb, int width, int height, int from, int to) {
    // Stops at the first pixel that is not black.
    for (int y = 0; y < height; ++y)
        for (int x = from; x < to; ++x)
            if (!black(pixel(rgb, width, x, y))) return false;
    return true;
}
bool blackRows(const std::vector<uint8_t>& rgb, int width, int from, int to) {
    for (int y = from; y < to; ++y)
        for (int x = 0; x < width; ++x)
            if (!black(pixel(rgb, width, x, y))) return false;
    return true;
}

const RendererKind kBoth[] = {RendererKind::fixed, RendererKind::gles2};
constexpr double kMidShow = 20.0;  // the tree in full leaf: outlines, paint, sky, bands gone

}  // namespace

// At 1080 rows a 4:3 picture is 1440 wide, leaving (1920 - 1440) / 2 = 240 columns each side.
// Columns 240 and 1679 are the picture's outermost columns, probed at row 150.
TEST(ShowAtAnySize, PillarboxesAWideDrawable) {
    SizedContext context(1920, 1080, false);
    if (!context.ready()) GTEST_SKIP() << "no offscreen GL context: " << SDL_GetError();
    for (RendererKind kind : kBoth) {
        const std::vector<uint8_t> frame = context.showFrame(kind, kMidShow);
        ASSERT_FALSE(frame.empty());
        // Bars of exactly 240 px: black to column 239, picture (sky at the top) from 240.
        EXPECT_TRUE(blackColumns(frame, 1920, 1080, 0, 240));
        EXPECT_TRUE(blackColumns(frame, 1920, 1080, 1680, 1920));
        EXPECT_FALSE(black(pixel(frame, 1920, 240, 150)));
        EXPECT_FALSE(black(pixel(frame, 1920, 1679, 150)));
    }
}

TEST(ShowAtAnySize, NonFourToThreeWindowsGetBarsOnTheLongSide) {
    struct Case {
        int width, height;
        int barColumns, barRows;  // each side
    };
    // 1000 x 600 holds an 800-wide picture, so each side has 100 columns of bar. 800 x 700 holds a
    // 600-tall picture, so there are 50 bar rows top and bottom.
    const Case cases[] = {{1000, 600, 100, 0}, {800, 700, 0, 50}};
    for (const Case& c : cases) {
        SizedContext context(c.width, c.height, false);
        if (!context.ready()) GTEST_SKIP() << "no offscreen GL context: " << SDL_GetError();
        for (RendererKind kind : kBoth) {
            const std::vector<uint8_t> frame = context.showFrame(kind, kMidShow);
            ASSERT_FALSE(frame.empty());
            // For 800 x 700 this gives 50, so the sky is probed at row 150, 100 rows below the top
            // bar.
            const int picture = c.barRows > 0 ? c.barRows : c.height / 2;  // a row inside the picture
            if (c.barColumns > 0) {
                EXPECT_TRUE(blackColumns(frame, c.width, c.height, 0, c.barColumns)) << c.width;
                EXPECT_TRUE(blackColumns(frame, c.width, c.height, c.width - c.barColumns, c.width)) << c.width;
                EXPECT_FALSE(black(pixel(frame, c.width, c.barColumns, 150)));
            }
            if (c.barRows > 0) {
                EXPECT_TRUE(blackRows(frame, c.width, 0, c.barRows)) << c.height;
                EXPECT_TRUE(blackRows(frame, c.width, c.height - c.barRows, c.height)) << c.height;
                // The picture's sky begins right under the top bar.
                EXPECT_FALSE(black(pixel(frame, c.width, 20, picture + 100)));
            }
        }
    }
}

// 1600 x 1200 halved (2 x 2 box) against 800 x 600: the same picture, with edges that
// land on other pixels. The outline keeps its width in picture terms (5 px at 600 rows).
TEST(ShowAtAnySize, DoubleSizeHalvedMatchesTheShowsOwnSize) {
    // Each renderer draws once in an 800 x 600 context and once in a 1600 x 1200 one. The first
    // context is destroyed before the second is made.
    for (RendererKind kind : kBoth) {
        std::vector<uint8_t> small, large;
        {
            SizedContext context(800, 600, false);
            if (!context.ready()) GTEST_SKIP() << "no offscreen GL context: " << SDL_GetError();
            small = context.showFrame(kind, kMidShow);
        }
        {
            SizedContext context(1600, 1200, false);
            large = context.showFrame(kind, kMidShow);
        }
        // A wrong size means showFrame returned empty because the renderer could not start at that
        // size.
        ASSERT_EQ(small.size(), 800u * 600u * 3u);
        ASSERT_EQ(large.size(), 1600u * 1200u * 3u);
        double sum = 0.0;
        int64_t far = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                int worst = 0;
                for (int c = 0; c < 3; ++c) {
                    const auto at = [&](int lx, int ly) { return int{large[(size_t(ly) * 1600 + lx) * 3 + c]}; };
                    // This averages the 2 x 2 box, with +2 rounding to nearest. Values 10, 11, 11,
                    // 11 give (43 + 2) / 4 = 11.
                    const int halved = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                        at(2 * x + 1, 2 * y + 1) + 2) /
                        4;
                    const int d = std::abs(halved - int{small[(size_t(y) * 800 + x) * 3 + c]});
                    sum += d;
                    worst = std::max(worst, d);
                }
                // A pixel counts as far when any one channel differs by more than 32 levels.
                far += worst > 32 ? 1 : 0;
            }
        const double mean = sum / (800.0 * 600.0 * 3.0);
        const double farFraction = static_cast<double>(far) / (800.0 * 600.0);
        std::printf("renderer %d: mean difference %.3f levels, %.3f%% of pixels beyond 32 levels\n",
                    static_cast<int>(kind), mean, 100.0 * farFraction);
        // Edges landing on other pixels are allowed a few strong differences, but the mean across
        // all bytes must stay under 3 levels.
        EXPECT_LT(mean, 3.0);
        EXPECT_LT(farFraction, 0.03);
    }
}

// The fixed renderer in a desktop context is the reference. The gles2 frame from an ES 2 context
// must match it with a mean absolute byte difference under 3 levels.
TEST(ShowAtAnySize, Gles2RunsInAnEsContext) {
    std::vector<uint8_t> desktop, es;
    {
        SizedContext context(800, 600, false);
        if (!context.ready()) GTEST_SKIP() << "no offscreen GL context: " << SDL_GetError();
        desktop = context.showFrame(RendererKind::fixed, kMidShow);
    }
    {
        SizedContext context(800, 600, true);
        if (!context.ready()) GTEST_SKIP() << "no OpenGL ES 2 context: " << SDL_GetError();
        es = context.showFrame(RendererKind::gles2, kMidShow);
    }
    // Unequal sizes mean the ES frame came back empty, since both contexts are 800 x 600.
    ASSERT_EQ(es.size(), desktop.size()) << "the gles2 renderer could not start in an ES 2 context";
    double sum = 0.0;
    for (size_t i = 0; i < es.size(); ++i) sum += std::abs(int{es[i]} - int{desktop[i]});
    EXPECT_LT(sum / static_cast<double>(es.size()), 3.0);
}
