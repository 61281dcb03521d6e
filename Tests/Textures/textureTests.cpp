// The show's two images as the fixed renderer makes them textures (createAlphaTexture,
// createLuminanceTexture) and binds them for painting: texels, mipmaps and sampling.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Render/Renderer.h"
#include "Tests/Scene/offscreenGl.h"
#include "Textures/Textures.h"

namespace {

GLint boundTexture() {
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return name;
}

// This reads the width of a mipmap level of whatever texture is bound to GL_TEXTURE_2D.
GLint levelWidth(int level) {
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    return width;
}

class TextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        MEADOW_REQUIRE_GL();
        renderer = makeRenderer(RendererKind::fixed);
        ASSERT_NE(renderer, nullptr);
    }
    std::unique_ptr<Renderer> renderer;
};

TEST_F(TextureTest, SpotIsUploadedWithItsMipmapsAndFreedWithTheRenderer) {
    const TextureHandle spot = renderer->createAlphaTexture(kSpotSize, gaussianSpotImage().data());
    EXPECT_NE(spot, 0u);
    // After createAlphaTexture, texturing is still disabled but the new texture is left bound.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(boundTexture(), static_cast<GLint>(spot));
    // A 16-texel image halves to 8, 4, 2 and 1, so level 4 being 1 wide shows the full mipmap
    // chain was made.
    EXPECT_EQ(levelWidth(0), 16);
    EXPECT_EQ(levelWidth(4), 1);

    std::vector<float> alpha(16 * 16);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_FLOAT, alpha.data());
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 16; ++column) {
            // The driver may keep alpha in 8 bits.
            EXPECT_NEAR(alpha[static_cast<size_t>(row * 16 + column)], gaussianSpotTexel(row, column),
                        0.5f / 255.0f + 1e-6f);
        }
    }
    EXPECT_TRUE(glIsTexture(spot));
    // Destroying the renderer must delete the texture name it created.
    renderer.reset();
    EXPECT_FALSE(glIsTexture(spot));  // the renderer frees what it made
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureTest, LuminanceImageKeepsItsRowsAndPaintingSetsSampling) {
    std::vector<uint8_t> texels(kRawBytes);
    // i*7 changes along a row, and i/128 adds one more per row. Rows that were swapped or shifted
    // would therefore read back different. For example, i=128 gives 897, stored as 129.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * 7 + i / 128);
    const TextureHandle paint = renderer->createLuminanceTexture(kRawSize, texels.data());
    glBindTexture(GL_TEXTURE_2D, paint);
    // 128 texels halve seven times down to 1, so level 7 is the last level.
    EXPECT_EQ(levelWidth(0), 128);
    EXPECT_EQ(levelWidth(7), 1);
    std::vector<uint8_t> back(kRawBytes);
    // A pack alignment of 1 reads the rows back with no padding, so the buffer's layout matches
    // texels byte for byte.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, texels);

    // Texturing is unbound and disabled first, so the checks below prove that beginPaint itself
    // enables it and binds paint.
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    renderer->beginPaint(paint);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(boundTexture(), static_cast<GLint>(paint));
    GLint value = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &value);
    EXPECT_EQ(value, GL_MODULATE);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR_MIPMAP_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_REPEAT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_REPEAT);
    renderer->endPaint();
    // endPaint must switch texturing off again.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
