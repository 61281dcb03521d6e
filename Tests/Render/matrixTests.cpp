// The shader renderer's own maths against the fixed pipeline's: each matrix is built
// both ways and read back from GL, and the light formula is held against lit pixels.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Render/matrix.h"
#include "Tests/Scene/offscreenGl.h"

namespace {

// Copies the GL matrix named by `which` into a Mat4. expectClose compares element i with element
// i, so the test holds only if Mat4 keeps its 16 floats in the same order glGetFloatv writes them.
Mat4 readBack(GLenum which) {
    Mat4 m;
    glGetFloatv(which, m.m);
    return m;
}

// The tolerance is relative for large elements and absolute for small ones: 1e-5 times max(1,
// |gl|). An element of -1.001 gets about 1.001e-5, and an element of 0 gets 1e-5.
void expectClose(const Mat4& ours, const Mat4& gl, const char* what) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(ours.m[i], gl.m[i], 1e-5f * std::max(1.0f, std::fabs(gl.m[i]))) << what << ", element " << i;
}

}  // namespace

// Each case runs its fixed-pipeline calls on a freshly loaded identity. It then compares the
// matrix GL holds with the renderer's own Mat4, built from the same parameters.
TEST(RendererMatrices, MatchWhatTheFixedPipelineBuilds) {
    MEADOW_REQUIRE_GL();
    struct Case {
        const char* what;
        std::function<void()> fixed;
        Mat4 ours;
    };
    const Case cases[] = {
        {"perspective", [] { gluPerspective(50.0, 1.3333333333333333, 0.5, 1000.0); },
         perspective(50.0, 1.3333333333333333, 0.5, 1000.0)},
        {"look-at", [] { gluLookAt(3.0, 4.5, 12.0, 0.5, 1.0, -2.0, 0.0, 1.0, 0.0); },
         lookAt({3.0f, 4.5f, 12.0f}, {0.5f, 1.0f, -2.0f}, {0.0f, 1.0f, 0.0f})},
        {"look-at straight down the z axis", [] { gluLookAt(0.0, 0.0, 6.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0); },
         lookAt({0.0f, 0.0f, 6.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f})},
        {"rotation about a slanted axis", [] { glRotatef(37.5f, 1.0f, 2.0f, -0.5f); },
         rotation(37.5f, {1.0f, 2.0f, -0.5f})},
        {"an object transform",
         [] {
             // Each GL call multiplies the current matrix on the right, so this sequence builds T
             // * S * Rx * Ry, the same product written for `ours`. The last rotation is the first
             // one applied to a vertex.
             glTranslatef(0.0f, 0.6f, 0.0f);
             glScalef(1.5f, 0.75f, 2.0f);
             glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
             glRotatef(12.0f, 0.0f, 1.0f, 0.0f);
         },
         translation({0.0f, 0.6f, 0.0f}) * scaling({1.5f, 0.75f, 2.0f}) * rotation(-90.0f, {1.0f, 0.0f, 0.0f}) *
             rotation(12.0f, {0.0f, 1.0f, 0.0f})},
        {"the paint projector",
         [] {
             // Translating by 0.5 after scaling by 0.5 maps x and y from [-1, 1] to [0, 1]. For
             // example, x = -1 becomes 0.5 * -1 + 0.5 = 0.
             glTranslatef(0.5f, 0.5f, 0.0f);
             glScalef(0.5f, 0.5f, 1.0f);
             glFrustum(-0.035, 0.035, -0.035, 0.035, 0.1, 1.0);
             // Applied to a vertex before the frustum, the translation moves it 10 along y. The
             // rotation by -90 degrees about x then sends y to -z (z' = -y), the direction
             // glFrustum looks along.
             glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
             glTranslatef(0.0f, 10.0f, 0.0f);
         },
         paintProjector()},
    };
    for (const Case& c : cases) {
        glMatrixMode(GL_TEXTURE);  // the projector lives there; the others behave alike
        // Starting from identity makes the read-back matrix the product of this case's calls
        // alone.
        glLoadIdentity();
        c.fixed();
        expectClose(c.ours, readBack(GL_TEXTURE_MATRIX), c.what);
        // Identity and modelview mode are restored, so no texture transform is left in the shared
        // context.
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }
}

// A non-uniform scale would tilt a normal that was transformed by m itself. The test checks that
// the normal matrix keeps the transformed normal at a zero dot product with a transformed tangent.
TEST(RendererMatrices, NormalMatrixUndoesNonUniformScale) {
    // A normal stays perpendicular to a surface tangent after the transform.
    const Mat4 m = rotation(30.0f, {0.0f, 0.0f, 1.0f}) * scaling({2.0f, 0.5f, 1.0f});
    float n[9];
    normalMatrix(m, n);
    // With w = 0 the tangent is a direction, so any translation in m would not move it.
    const Vec4 tangent = m * Vec4{1.0f, -1.0f, 0.0f, 0.0f};    // on the plane x + y = 0 ...
    // n is read column by column, so n times (1, 1, 0) is the sum of its first two columns.
    const Vec3 normal{n[0] + n[3], n[1] + n[4], n[2] + n[5]};  // ... whose normal is (1, 1, 0)
    EXPECT_NEAR(tangent.x * normal.x + tangent.y * normal.y + tangent.z * normal.z, 0.0f, 1e-5f);
}

TEST(RendererMatrices, FacingTransformGivesTheEyeSpaceFacingTest) {
    // Under a skewed, scaled, moved modelview, dot(n, facing * p + offset) must equal the
    // eye-space (N n) . (M p) that says whether a face is seen from behind.
    const Mat4 m = lookAt({3.0f, 4.5f, 12.0f}, {0.5f, 1.0f, -2.0f}, {0.0f, 1.0f, 0.0f}) *
        translation({0.0f, 0.6f, 0.0f}) * scaling({1.5f, 0.75f, 2.0f}) * rotation(40.0f, {1.0f, 2.0f, -0.5f});
    float n[9];
    normalMatrix(m, n);
    float facing[9];
    float offset[3];
    // The check must hold for every normal, so facing * p + offset has to equal the transpose of n
    // applied to the eye position m * p.
    facingTransform(m, n, facing, offset);
    const Vec3 points[] = {{0.0f, 0.0f, 0.0f}, {1.0f, -2.0f, 0.5f}, {-3.0f, 0.25f, 4.0f}};
    const Vec3 normals[] = {{0.0f, 1.0f, 0.0f}, {0.3f, -0.2f, 0.9f}, {-1.0f, 0.5f, 0.25f}};
    for (const Vec3& p : points)
        for (const Vec3& normal : normals) {
            // With w = 1 the point picks up m's translation, unlike the tangent in the test above.
            const Vec4 eye = m * Vec4{p.x, p.y, p.z, 1.0f};
            const Vec3 eyeNormal{n[0] * normal.x + n[3] * normal.y + n[6] * normal.z,
                                 n[1] * normal.x + n[4] * normal.y + n[7] * normal.z,
                                 n[2] * normal.x + n[5] * normal.y + n[8] * normal.z};
            const float expected = eyeNormal.x * eye.x + eyeNormal.y * eye.y + eyeNormal.z * eye.z;
            const Vec3 seen{facing[0] * p.x + facing[3] * p.y + facing[6] * p.z + offset[0],
                            facing[1] * p.x + facing[4] * p.y + facing[7] * p.z + offset[1],
                            facing[2] * p.x + facing[5] * p.y + facing[8] * p.z + offset[2]};
            // A relative tolerance of 1e-4 allows for the larger values of points far from the
            // origin.
            EXPECT_NEAR(normal.x * seen.x + normal.y * seen.y + normal.z * seen.z, expected,
                        1e-4f * std::max(1.0f, std::fabs(expected)));
        }
}

// Each case lights one triangle with a directional light through the fixed pipeline, with no
// specular and no global ambient. The pixel at the viewport centre must match litColor to within
// one 8-bit level.
TEST(RendererLight, MatchesTheFixedPipelinesLitPixels) {
    MEADOW_REQUIRE_GL();
    struct Case {
        Vec3 normal, light, ambient;
        ColorRGBA color;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 1.0f}, {-30.0f, -30.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.5625f, 0.43359375f, 0.015625f, 1.0f}},
        {{0.3f, 0.8f, 0.5f}, {30.0f, 30.0f, 0.0f}, {1.0f, 0.5f, 0.15f}, {0.12890625f, 0.66796875f, 0.25f, 1.0f}},
        {{0.0f, 2.0f, 1.0f}, {-30.0f, 30.0f, 0.0f}, {0.25f, 0.25f, 0.25f}, {0.9f, 0.9f, 0.9f, 1.0f}},
        {{1.0f, 0.0f, 0.0f}, {-30.0f, 30.0f, 0.0f}, {1.0f, 0.7f, 0.35f}, {0.25f, 0.25f, 0.25f, 0.25f}},
    };
    for (const Case& c : cases) {
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        // Blending is off, so the last case's alpha of 0.25 writes its colour unchanged; only r, g
        // and b are compared.
        glDisable(GL_BLEND);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        // This scales normals such as (0, 2, 1) in the third case to unit length before lighting.
        // The pixel therefore matches only if litColor treats the normal the same way.
        glEnable(GL_NORMALIZE);
        // With the default mode, glColor sets both the ambient and diffuse material, so the case's
        // colour multiplies both light terms.
        glEnable(GL_COLOR_MATERIAL);
        // w = 0 makes the light directional. Its direction is taken through the identity modelview
        // current at glLightfv time, so it stays as given.
        const GLfloat position[4] = {c.light.x, c.light.y, c.light.z, 0.0f};
        const GLfloat ambient[4] = {c.ambient.x, c.ambient.y, c.ambient.z, 1.0f};
        // litColor is given no diffuse value, so the pixels agree only if it lights with this same
        // 0.75.
        const GLfloat diffuse[4] = {0.75f, 0.75f, 0.75f, 1.0f};
        const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        glLightfv(GL_LIGHT0, GL_POSITION, position);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glMaterialfv(GL_FRONT, GL_SPECULAR, none);
        // This replaces GL's default global ambient of 0.2, leaving only the light's own ambient
        // term.
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // Under identity matrices, this triangle covers the middle of clip space. Pixel 32 of 64
        // has its centre at x = 32.5 / 64 * 2 - 1 ≈ 0.016, well inside.
        glBegin(GL_TRIANGLES);
        glColor4fv(&c.color.r);
        glNormal3f(c.normal.x, c.normal.y, c.normal.z);
        glVertex2f(-3.0f, -3.0f);
        glVertex2f(3.0f, -3.0f);
        glVertex2f(0.0f, 3.0f);
        glEnd();
        GLubyte pixel[4] = {0, 0, 0, 0};
        glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        const ColorRGBA ours = litColor(c.normal, c.light, c.ambient, c.color);
        // One level of slack covers GL's rounding when it converts to bytes.
        EXPECT_NEAR(pixel[0], ours.r * 255.0f, 1.0f);
        EXPECT_NEAR(pixel[1], ours.g * 255.0f, 1.0f);
        EXPECT_NEAR(pixel[2], ours.b * 255.0f, 1.0f);
        glDisable(GL_LIGHTING);
    }
}
