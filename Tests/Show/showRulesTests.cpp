// The show's timing rules at and around their boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Show/showRules.h"

namespace {

// Each boundary (kRainStart, kGrowthStart, kSmokeStart, kAshesStart) is expected to give 0, so
// both rain intervals are open. Inside the first, the expected rate is 30 times the time: 5.0 s
// gives 150. At 50.0 s, inside the second, it is a flat 150.
TEST(ShowRules, RainFallsOnlyInsideItsOpenIntervals) {
    const std::pair<double, float> cases[] = {
        {3.9, 0.0f},          {kRainStart, 0.0f},  {5.0, 150.0f},  {9.99, static_cast<float>(30.0 * 9.99)},
        {kGrowthStart, 0.0f}, {kSmokeStart, 0.0f}, {50.0, 150.0f}, {kAshesStart, 0.0f},
        {60.0, 0.0f},
    };
    // The comparison is exact, so the 9.99 s value is built the same way: in double, then narrowed
    // to float once.
    for (const auto& [t, rate] : cases) EXPECT_EQ(rainEmissionRate(t), rate) << t;
}

TEST(ShowRules, FireSpreadsInTheSecondHalfOfEachTwoSeconds) {
    // Both ends of the fire's span, kFireStart and kSmokeStart, lie outside it.
    EXPECT_FALSE(fireRule(kFireStart).active);
    EXPECT_FALSE(fireRule(kSmokeStart).active);
    // The phase fmod(t, 2) picks the case. At 22.5 s it is 0.5, the first half, at rate 5. At 23.5
    // s it is 1.5, beyond 1, so the fire spreads at rate 15.
    const FireRule early = fireRule(22.5);
    EXPECT_TRUE(early.active);
    EXPECT_EQ(early.emissionRate, 5.0f);
    EXPECT_FALSE(early.spread);  // fmod(22.5, 2) = 0.5
    const FireRule spreading = fireRule(23.5);
    EXPECT_TRUE(spreading.spread);
    EXPECT_EQ(spreading.emissionRate, 15.0f);
    EXPECT_FALSE(fireRule(24.0).spread);  // exactly 0: first half
    EXPECT_FALSE(fireRule(25.0).spread);  // exactly 1: not beyond it
}

TEST(ShowRules, SmokeAndBurningFollowTheirMarks) {
    EXPECT_FALSE(smokeRule(kSmokeStart).active);
    const SmokeRule smoke = smokeRule(50.0);
    EXPECT_TRUE(smoke.active);
    EXPECT_EQ(smoke.emissionRate, 100.0f);
    EXPECT_EQ(smoke.color, (ColorRGBA{0.25f, 0.25f, 0.25f, 1.0f}));

    // The burning rule takes the stem's own colour and greys it, starting just after kBurnStart.
    const ColorRGBA stem{0.5625f, 0.43359375f, 0.015625f, 1.0f};
    EXPECT_FALSE(burningColor(kBurnStart, stem).has_value());
    EXPECT_EQ(*burningColor(kBurnStart + 1e-9, stem), stem);
    const ColorRGBA halfway = *burningColor(45.5, stem);  // w = 2.5: halfway to grey
    // Halfway is the mix 0.5 × stem + 0.5 × 0.25, the grey it ends at: 0.5625 gives 0.40625.
    EXPECT_FLOAT_EQ(halfway.r, 0.5f * 0.5625f + 0.125f);
    EXPECT_FLOAT_EQ(halfway.b, 0.5f * 0.015625f + 0.125f);
    // From 48 s on the colour stays at the grey with alpha 1. At 60 s it has not gone past it.
    for (double t : {48.0, 60.0}) {
        const ColorRGBA grey = *burningColor(t, stem);
        EXPECT_FLOAT_EQ(grey.r, 0.25f);
        EXPECT_FLOAT_EQ(grey.g, 0.25f);
        EXPECT_FLOAT_EQ(grey.b, 0.25f);
        EXPECT_EQ(grey.a, 1.0f);
    }
}

TEST(ShowRules, BandsStartBlackOpenAndCloseAgain) {
    // The opening edge is absent at 0 s and stays at or below 0 (black) until 1.66 s. It reaches
    // 0.78 by 4 s and holds it.
    EXPECT_FALSE(openingBandEdge(0.0).has_value());
    EXPECT_LE(*openingBandEdge(0.01), 0.0);
    EXPECT_LE(*openingBandEdge(1.659), 0.0);  // black until 1.66 s
    EXPECT_GT(*openingBandEdge(1.67), 0.0);
    EXPECT_NEAR(*openingBandEdge(4.0), 0.78, 1e-12);
    EXPECT_NEAR(*openingBandEdge(70.0), 0.78, 1e-12);

    // The closing edge falls from 1.0 at kClosingStart to 0.5 1.5 s later. It is exactly 0 half a
    // second before kShowEnd and absent at kShowEnd.
    EXPECT_FALSE(closingBandEdge(kClosingStart - 0.01).has_value());
    EXPECT_NEAR(*closingBandEdge(kClosingStart), 1.0, 1e-12);
    EXPECT_NEAR(*closingBandEdge(kClosingStart + 1.5), 0.5, 1e-12);
    EXPECT_EQ(*closingBandEdge(kShowEnd - 0.5), 0.0);
    EXPECT_FALSE(closingBandEdge(kShowEnd).has_value());
}

TEST(ShowRules, CreditBoundariesBelongToTheEarlierLine) {
    // Each mark closes the line before it. At kGroupCaption the title still shows; 0.01 s later
    // the group line does. 1e-7 s past kMusicCaption is enough to switch.
    const std::pair<double, const char*> cases[] = {
        {kTitleCaption - 0.01, nullptr},
        {kTitleCaption, "- meadow -"},
        {kGroupCaption, "- meadow -"},
        {kGroupCaption + 0.01, "a -vane- production"},
        {kGraphicsCaption, "a -vane- production"},
        {kMusicCaption, "gfx & code : wren"},
        {kMusicCaption + 1e-7, "music & code : tam"},
        {80.0, "music & code : tam"},
    };
    for (const auto& [t, text] : cases) {
        const CreditWindow* window = creditAt(t);
        if (text == nullptr) {
            EXPECT_EQ(window, nullptr) << t;
        } else {
            ASSERT_NE(window, nullptr) << t;
            EXPECT_STREQ(window->text, text) << t;
        }
    }
    // A window's start is its own opening mark, and each line keeps its own x offset.
    EXPECT_EQ(creditAt(20.0)->start, kGroupCaption);
    EXPECT_EQ(creditAt(20.0)->x, -0.6f);
    EXPECT_EQ(creditAt(60.0)->x, -0.65f);
    EXPECT_EQ(creditAt(2.0)->x, -0.3f);
}

// The glyphs the drawing loop draws: up to the first empty result.
std::vector<GlyphPose> drawnGlyphs(size_t length, double p) {
    std::vector<GlyphPose> glyphs;
    for (size_t i = 0; i < length; ++i) {
        const std::optional<GlyphPose> pose = animatedGlyph(length, i, p);
        // Like the drawing loop, this stops at the first empty pose, so no later glyph is asked
        // for.
        if (!pose) break;
        glyphs.push_back(*pose);
    }
    return glyphs;
}

TEST(CaptionAnimation, CharactersGrowThenVanishFromTheLast) {
    const size_t n = std::strlen("- meadow -");  // N = 14
    std::vector<GlyphPose> glyphs = drawnGlyphs(n, 0.0);
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(glyphs[0].a, 0.0);
    EXPECT_EQ(glyphs[0].angle, 70.0);

    // At p = 2.5, glyph i has a = p − i, capped at 1: glyph 1 is whole, glyph 2 is at 0.5, and no
    // fourth glyph is drawn.
    glyphs = drawnGlyphs(n, 2.5);
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[1].a, 1.0);
    EXPECT_EQ(glyphs[2].a, 0.5);
    EXPECT_DOUBLE_EQ(glyphs[2].angle, 35.0 + 15.0 * std::sin(6.5));

    glyphs = drawnGlyphs(n, 14.0);  // p = N: every character whole
    ASSERT_EQ(glyphs.size(), n);
    for (const GlyphPose& glyph : glyphs) EXPECT_EQ(glyph.a, 1.0);

    glyphs = drawnGlyphs(n, 14.5);  // q = 0.5: the last one already shrinking
    ASSERT_EQ(glyphs.size(), n);
    EXPECT_EQ(glyphs[0].a, 1.0);
    EXPECT_EQ(glyphs[n - 1].a, 0.5);

    // Shrinking runs from the last glyph back. At q = 6 with ten glyphs, indices 4 to 9 are at 0
    // and index 3 is still whole.
    glyphs = drawnGlyphs(n, 20.0);  // q = 6: the last six gone but still drawn at size 0
    ASSERT_EQ(glyphs.size(), n);
    EXPECT_EQ(glyphs[3].a, 1.0);
    EXPECT_EQ(glyphs[4].a, 0.0);

    EXPECT_EQ(drawnGlyphs(n, 14.0 + 10.0).size(), n);  // q = n: drawn, all at size 0
    EXPECT_TRUE(drawnGlyphs(n, 14.0 + 10.5).empty());  // q beyond n: nothing
}

TEST(ShowRules, LeafHangsOnStemVertex712) {
    std::vector<Vec3> stem(713);
    std::vector<Vec3> leaf(11);
    stem[712] = {1, 5, 2};
    leaf[10] = {0.5f, 1, -1};
    // The point is stem[712] minus leaf[10]: (1, 5, 2) − (0.5, 1, −1) gives (0.5, 4, 3).
    EXPECT_EQ(leafAttachPoint(stem, leaf), (Vec3{0.5f, 4, 3}));
    // A 712-vertex stem has no index 712 and an empty leaf has no index 10; both give the origin.
    EXPECT_EQ(leafAttachPoint(std::vector<Vec3>(712), leaf), (Vec3{0, 0, 0}));
    EXPECT_EQ(leafAttachPoint(stem, {}), (Vec3{0, 0, 0}));
}

}  // namespace
