#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Tests/Scene/offscreenGl.h"
#include "Textures/Texture.h"

namespace {

GLint boundTexture() {
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return name;
}

GLint levelWidth(int level) {
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    return width;
}

TEST(Texture, SpotIsUploadedWithItsMipmapsAndLeftBound) {
    MEADOW_REQUIRE_GL();
    glEnable(GL_TEXTURE_2D);
    GLuint name = 0;
    {
        Texture spot;
        EXPECT_EQ(spot.getName(), 0u);
        spot.createGaussianSpot();
        name = spot.getName();
        EXPECT_NE(name, 0u);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_EQ(boundTexture(), static_cast<GLint>(name));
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
        EXPECT_TRUE(glIsTexture(name));
    }
    EXPECT_FALSE(glIsTexture(name));  // the destructor deletes it
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Texture, LuminanceImageKeepsItsRowsAndBindSetsSampling) {
    MEADOW_REQUIRE_GL();
    std::vector<uint8_t> texels(kRawBytes);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * 7 + i / 128);
    Texture paint;
    paint.uploadLuminance128(texels.data());
    EXPECT_EQ(levelWidth(0), 128);
    EXPECT_EQ(levelWidth(7), 1);
    std::vector<uint8_t> back(kRawBytes);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, texels);

    glBindTexture(GL_TEXTURE_2D, 0);
    paint.bind();
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(boundTexture(), static_cast<GLint>(paint.getName()));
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
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
