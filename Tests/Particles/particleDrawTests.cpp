// A particle system's billboards as the fixed renderer draws them (the show's
// drawBillboards at the current modelview): screen-facing quads in eye space, additive.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "Particles/ParticleSystem.h"
#include "Render/Renderer.h"
#include "Tests/Scene/offscreenGl.h"

namespace {

class ParticleDraw : public ::testing::Test {
protected:
    void SetUp() override {
        MEADOW_REQUIRE_GL();
        // The renderer's start-up state is put back, so the checks see what drawing leaves.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        renderer = makeRenderer(RendererKind::fixed);
        glPopAttrib();
        ASSERT_NE(renderer, nullptr);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    // Untextured: no sprite.
    void draw(ParticleSystem& system) {
        float modelview[16];
        renderer->modelview(modelview);
        renderer->drawBillboards(system.billboards(modelview), 0);
    }

    std::unique_ptr<Renderer> renderer;
};

ParticleSystem systemWith(std::initializer_list<Vec3> points, ColorRGBA color) {
    ParticleSystem system;
    RandomSequence random;
    system.emitter().color = color;
    system.setEmissionRate(1.0f);
    for (const Vec3& point : points) {
        system.emitter().points = {point};
        system.update(1.0f, random);
    }
    return system;
}

TEST_F(ParticleDraw, QuadsFaceTheScreenInEyeSpaceAndStateIsLeftAsDocumented) {
    ParticleSystem system = systemWith({{0, 0, -8}, {0, 0, -3}}, {0, 1, 0, 1});
    system.setBillboardSize({0.5f, 0.5f});
    glTranslatef(0.0f, 0.0f, 3.5f);  // eye z -4.5 and +0.5; no projection, so both show
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDepthMask(GL_TRUE);
    draw(system);

    EXPECT_EQ(system.particles()[0].eyePosition, (Vec3{0, 0, 0.5f}));  // larger z first
    EXPECT_EQ(system.particles()[1].eyePosition, (Vec3{0, 0, -4.5f}));
    std::array<GLubyte, 4> centre{};
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre.data());
    EXPECT_EQ(centre[1], 255);  // green quad (quads clip at |z| > 1 only: the first one)
    std::array<GLubyte, 4> corner{};
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner.data());
    EXPECT_EQ(corner[1], 0);

    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The enable bits come back; depth writes and the blend function stay as drawing left them.
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_TRUE);
    GLint blend[2] = {};
    glGetIntegerv(GL_BLEND_SRC, &blend[0]);
    glGetIntegerv(GL_BLEND_DST, &blend[1]);
    EXPECT_EQ(blend[0], GL_SRC_ALPHA);
    EXPECT_EQ(blend[1], GL_ONE);
    float modelview[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    EXPECT_EQ(modelview[14], 3.5f);  // restored by the pop
}

TEST_F(ParticleDraw, EmptySystemStillLeavesTheDocumentedState) {
    ParticleSystem system;
    glEnable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDepthMask(GL_FALSE);
    draw(system);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_TRUE);
}

}  // namespace
