// Meshes as plain data: lists copied in and out, colours and bounds.
#include <gtest/gtest.h>

#include "Scene/Mesh.h"

namespace {

// The expected centres fit bounds that begin at min 1000 and max -1000 on each axis and only
// widen: no positions gives (1000 - 1000) / 2 = 0, x = 2000 gives (1000 + 2000) / 2 = 1500, y =
// -3000 gives (-3000 - 1000) / 2 = -2000.
TEST(Mesh, CenterOfTheBoundsIncludesTheStartValues) {
    struct Case {
        std::vector<Vec3> positions;
        Vec3 center;
    };
    const Case cases[] = {
        {{}, {0, 0, 0}},
        {{{5, 0, 0}, {3, 0, 0}}, {4, 0, 0}},
        {{{-1, 2, 6}, {3, -4, 8}}, {1, -1, 7}},
        {{{2000, -3000, 0}}, {1500, -2000, 0}},  // beyond the start values, they still count
    };
    for (const Case& c : cases) {
        Mesh mesh;
        mesh.setVertices(c.positions);
        EXPECT_EQ(mesh.getCenter(), c.center);
    }
}

TEST(Mesh, ListsAreCopiedInAndOut) {
    Mesh mesh;
    std::vector<Vec3> positions{{1, 2, 3}};
    std::vector<uint32_t> indices{0, 0, 0};
    std::vector<Vec2> texCoords{{0.5f, 0.25f}};
    mesh.setVertices(positions);
    mesh.setIndices(indices);
    mesh.setTexCoords(texCoords);
    mesh.setNormals(positions);
    // The sources change after the setters ran, and the getters below must still show the old
    // values, so the mesh keeps its own copies.
    positions[0].x = 9;
    indices.clear();
    texCoords.push_back({});

    std::vector<Vec3> gotPositions{{7, 7, 7}, {8, 8, 8}};
    std::vector<uint32_t> gotIndices;
    std::vector<Vec2> gotTexCoords;
    std::vector<Vec3> gotNormals;
    // gotPositions starts with two entries and ends with one, so a getter replaces the output's
    // contents instead of appending.
    mesh.getVertices(gotPositions);
    mesh.getIndices(gotIndices);
    mesh.getTexCoords(gotTexCoords);
    mesh.getNormals(gotNormals);
    EXPECT_EQ(gotPositions, (std::vector<Vec3>{{1, 2, 3}}));
    EXPECT_EQ(gotIndices, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(gotTexCoords, (std::vector<Vec2>{{0.5f, 0.25f}}));
    EXPECT_EQ(gotNormals, (std::vector<Vec3>{{1, 2, 3}}));
}

TEST(Mesh, ColoursDefaultToZeroAndVertexColoursStayEmpty) {
    Mesh mesh;
    EXPECT_EQ(mesh.getColor(), (ColorRGBA{0, 0, 0, 0}));
    mesh.setColor({0.5625f, 0.43359375f, 0.015625f, 1.0f});
    EXPECT_EQ(mesh.getColor(), (ColorRGBA{0.5625f, 0.43359375f, 0.015625f, 1.0f}));
    mesh.setVertexColor(0, {1, 1, 1, 1});  // nothing to overwrite: no effect, no growth
    mesh.setVertices({{0, 0, 0}});
    // With one vertex present, setting its colour still leaves the mesh-wide colour untouched.
    mesh.setVertexColor(0, {1, 1, 1, 1});
    EXPECT_EQ(mesh.getColor(), (ColorRGBA{0.5625f, 0.43359375f, 0.015625f, 1.0f}));
}

}  // namespace
