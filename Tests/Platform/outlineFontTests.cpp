// The outline glyphs as the show draws them, through either renderer: the platform's
// triangles in the fixed renderer's display lists or the shader renderer's buffers.
#include "Scene/OutlineFont.h"

#include <memory>

#include "Tests/Platform/glTestContext.h"

namespace {

// Draws text in normalised device coordinates.
void beginFlat2D(Renderer& renderer, float scale) {
    renderer.setOverlay();
    renderer.beginText();
    renderer.scale({scale, scale, 1.0f});
}

int countLit(const FrameGrab& frame, int x0, int y0, int x1, int y1) {
    int lit = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) lit += frame.at(x, y).r > 128 ? 1 : 0;
    return lit;
}

}  // namespace

class OutlineFontTest : public GLTest, public ::testing::WithParamInterface<RendererKind> {
protected:
    void SetUp() override {
        window.setContextNeeds(rendererContextNeeds(GetParam()));
        GLTest::SetUp();
        if (IsSkipped()) return;
        renderer = makeRenderer(GetParam());
        ASSERT_NE(renderer, nullptr);
        faceFound = font.create(*renderer, "Arial", -24);
        window.setClearColor({0.0f, 0.0f, 0.0f, 1.0f});
        window.clear();
    }
    const GlyphMetricsFloat& of(char c) const { return font.metrics[c - 32]; }
    std::unique_ptr<Renderer> renderer;
    OutlineFont font;
    bool faceFound = false;
};

TEST_P(OutlineFontTest, MetricsAreInEmUnits) {
    ASSERT_TRUE(faceFound);
    // A bold sans face: capitals about 0.72 em high, 'M' wider than 'I'.
    EXPECT_NEAR(of('H').gmfBlackBoxY, 0.72f, 0.05f);
    EXPECT_NEAR(of('H').gmfGlyphOriginY, of('H').gmfBlackBoxY, 1e-4f);  // sits on the baseline
    EXPECT_GT(of('M').gmfBlackBoxX, 2.0f * of('I').gmfBlackBoxX);
    EXPECT_GT(of('A').gmfCellIncX, of('A').gmfBlackBoxX * 0.9f);
    EXPECT_LT(of('A').gmfCellIncX, 1.0f);
    EXPECT_EQ(of('A').gmfCellIncY, 0.0f);
    EXPECT_LT(of('g').gmfGlyphOriginY - of('g').gmfBlackBoxY, 0.0f);  // descender
    // A space has no outline but still advances the pen.
    EXPECT_LT(of(' ').gmfBlackBoxX, 0.01f);  // empty; the Windows font mapper says one unit
    EXPECT_GT(of(' ').gmfCellIncX, 0.2f);
}

TEST_P(OutlineFontTest, GlyphFillsItsBlackBoxFrontFacingAndKeepsHoles) {
    // 'O' at 0.8 NDC per em: its ring is lit, its counter stays empty even with
    // back faces culled (the show leaves culling on when it writes captions).
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    beginFlat2D(*renderer, 0.8f);
    const GlyphMetricsFloat& o = of('O');
    renderer->translate({-o.gmfCellIncX * 0.5f, -o.gmfBlackBoxY * 0.5f, 0.0f});
    font.drawGlyph('O', 0.0f, Vec3{1.0f, 1.0f, 1.0f}, ColorRGBA{1.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    const FrameGrab frame;
    EXPECT_EQ(frame.at(400, 300).r, 0) << "the counter of the O is filled";
    const int halfWidthPx = static_cast<int>(o.gmfBlackBoxX * 0.8f * 400.0f * 0.5f);
    EXPECT_GT(frame.at(400 - halfWidthPx + 4, 300).r, 128) << "left stroke of the O missing";
    EXPECT_GT(frame.at(400 + halfWidthPx - 4, 300).r, 128) << "right stroke of the O missing";
    EXPECT_EQ(countLit(frame, 0, 0, 800, 120), 0);
}

TEST_P(OutlineFontTest, ScaledGlyphsShareTheirCentre) {
    // The shadow (1.2×) and the face (1×) of a caption letter turn about one point.
    beginFlat2D(*renderer, 0.8f);
    const GlyphMetricsFloat& h = of('H');
    renderer->translate({-h.gmfCellIncX * 0.5f, -h.gmfBlackBoxY * 0.5f, 0.0f});
    font.drawGlyph('H', 90.0f, Vec3{1.2f, 1.2f, 1.0f}, ColorRGBA{0.0f, 0.0f, 1.0f, 1.0f});
    font.drawGlyph('H', 90.0f, Vec3{1.0f, 1.0f, 1.0f}, ColorRGBA{1.0f, 1.0f, 1.0f, 1.0f});
    const FrameGrab frame;
    // Turned a quarter, the H's crossbar is upright through the centre: lit there,
    // and the white face sits inside the blue shadow on both sides.
    EXPECT_GT(frame.at(400, 300).r, 128);
    int whiteTop = 600, whiteBottom = -1, blueTop = 600, blueBottom = -1;
    for (int y = 0; y < 600; ++y) {
        const RgbPixel p = frame.at(400, y);
        if (p.r > 128) {
            whiteTop = std::min(whiteTop, y);
            whiteBottom = std::max(whiteBottom, y);
        } else if (p.b > 128) {
            blueTop = std::min(blueTop, y);
            blueBottom = std::max(blueBottom, y);
        }
    }
    ASSERT_GE(whiteBottom, 0);
    ASSERT_GE(blueBottom, 0);
    EXPECT_LT(blueTop, whiteTop);
    EXPECT_GT(blueBottom, whiteBottom);
    EXPECT_NEAR((whiteTop + whiteBottom) * 0.5, (blueTop + blueBottom) * 0.5, 3.0);
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, OutlineFontTest, ::testing::Values(RendererKind::fixed, RendererKind::gles2),
                         [](const ::testing::TestParamInfo<RendererKind>& info) {
                             return info.param == RendererKind::fixed ? "fixed" : "gles2";
                         });

TEST(OutlineFont, AnUncreatedFontDrawsNothingAndNeedsNoContext) {
    const OutlineFont font;
    font.drawGlyph('H', 0.0f, Vec3{1.0f, 1.0f, 1.0f}, ColorRGBA{1.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_EQ(font.metrics['H' - 32].gmfCellIncX, 0.0f);
}
