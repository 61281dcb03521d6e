#include <gtest/gtest.h>

#include "Scene/Mesh.h"

namespace {

Mesh filledMesh() {
    Mesh mesh;
    mesh.setVertices({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    mesh.setNormals({{0, 1, 0}});
    mesh.setIndices({0, 1, 2});
    mesh.setTexCoords({{0.5f, 0.5f}});
    mesh.setColor({0.9f, 0.9f, 0.9f, 1.0f});
    return mesh;
}

TEST(LoadObj, APathOutsideAnyArchiveLeavesTheMeshAsItWas) {
    Mesh mesh = filledMesh();
    loadObj("Scenes/stem.obj", mesh);
    std::vector<Vec3> positions;
    std::vector<uint32_t> indices;
    mesh.getVertices(positions);
    mesh.getIndices(indices);
    EXPECT_EQ(positions.size(), 3u);
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(LoadObj, AMemberThatCannotBeExtractedEmptiesTheListsButNotTheColour) {
    Mesh mesh = filledMesh();
    loadObj("no-such-archive.rar://Scenes/stem.obj", mesh);
    std::vector<Vec3> positions{{1, 1, 1}};
    std::vector<Vec3> normals{{1, 1, 1}};
    std::vector<uint32_t> indices{1};
    std::vector<Vec2> texCoords{{1, 1}};
    mesh.getVertices(positions);
    mesh.getNormals(normals);
    mesh.getIndices(indices);
    mesh.getTexCoords(texCoords);
    EXPECT_TRUE(positions.empty());
    EXPECT_TRUE(normals.empty());
    EXPECT_TRUE(indices.empty());
    EXPECT_TRUE(texCoords.empty());
    EXPECT_EQ(mesh.getColor(), (ColorRGBA{0.9f, 0.9f, 0.9f, 1.0f}));
}

}  // namespace
