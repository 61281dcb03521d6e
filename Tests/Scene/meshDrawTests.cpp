// A mesh's geometry as the fixed renderer draws it (the show's createMesh and drawMesh):
// filled, outlined, and lists that do not fit the positions left out.
#include <GL/gl.h>
#include <array>
#include <gtest/gtest.h>
#include <memory>

#include "Render/Renderer.h"
#include "Scene/Mesh.h"
#include "Tests/Scene/offscreenGl.h"

namespace {

GLint integerOf(GLenum query) {
    GLint value = 0;
    glGetIntegerv(query, &value);
    return value;
}

// A counter-clockwise triangle over the middle of the 64 x 64 view.
Mesh middleTriangle() {
    Mesh mesh;
    mesh.setVertices({{-0.8f, -0.8f, 0}, {0.8f, -0.8f, 0}, {0, 0.8f, 0}});
    mesh.setNormals({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    mesh.setIndices({0, 1, 2});
    mesh.setColor({1, 0, 0, 1});
    return mesh;
}

std::array<GLubyte, 4> pixelAt(int x, int y) {
    std::array<GLubyte, 4> rgba{};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

class MeshDraw : public ::testing::Test {
protected:
    void SetUp() override {
        MEADOW_REQUIRE_GL();
        // The renderer's start-up state is put back, so the checks see what drawing leaves.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        renderer = makeRenderer(RendererKind::fixed);
        glPopAttrib();
        ASSERT_NE(renderer, nullptr);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
    }

    // The fixed renderer reads the lists at every draw: the mesh outlives the call.
    void draw(const Mesh& mesh) { renderer->drawMesh(renderer->createMesh(mesh.geometry()), mesh.getColor()); }

    std::unique_ptr<Renderer> renderer;
};

TEST_F(MeshDraw, FillsInTheMeshColourAndLeavesTheOutlineState) {
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glLineWidth(2.0f);
    Mesh mesh = middleTriangle();
    draw(mesh);

    EXPECT_EQ(pixelAt(32, 28), (std::array<GLubyte, 4>{255, 0, 0, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(integerOf(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(integerOf(GL_DEPTH_FUNC), GL_LESS);
    GLint polygonModes[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, polygonModes);
    EXPECT_EQ(polygonModes[1], GL_FILL);
    for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY}) {
        EXPECT_FALSE(glIsEnabled(array)) << array;
    }
    // Restored by the attribute pop.
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_LINE));
    // Not covered by the pop: they keep the outline's values.
    GLfloat lineWidth = 0;
    glGetFloatv(GL_LINE_WIDTH, &lineWidth);
    EXPECT_EQ(lineWidth, 5.0f);
    EXPECT_EQ(integerOf(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(integerOf(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    GLfloat colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 0.0f);
    EXPECT_EQ(colour[3], 1.0f);
}

TEST_F(MeshDraw, ListsThatDoNotFitThePositionsAreNotHandedOver) {
    Mesh emptyMesh;
    draw(emptyMesh);  // index count 0 in both passes

    Mesh shortNormals = middleTriangle();
    shortNormals.setNormals({{0, 0, 1}});
    draw(shortNormals);
    EXPECT_EQ(pixelAt(32, 28), (std::array<GLubyte, 4>{255, 0, 0, 255}));

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Mesh badIndices = middleTriangle();
    badIndices.setIndices({0, 1, 2, 0, 2, 1000000});
    draw(badIndices);
    EXPECT_EQ(pixelAt(32, 28), (std::array<GLubyte, 4>{0, 0, 255, 255}));  // nothing drawn
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
