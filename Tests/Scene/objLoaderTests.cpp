// Meshes loaded from archive members: plain, encrypted, and members that cannot be read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Files/Files.h"
#include "Scene/Mesh.h"
#include "Tools/Pack/rarWriter.h"

namespace {

// One normal and one texture coordinate against three positions: the lists need not match in
// length, and each non-empty list shows whether a load cleared it.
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
    // The path has no archive part before "://", so the mesh comes back exactly as it went in.
    EXPECT_EQ(loadObj("Scenes/stem.obj", ArchivePlaces{}, mesh), ObjLoadFailure::notArchivePath);
    std::vector<Vec3> positions;
    std::vector<uint32_t> indices;
    mesh.getVertices(positions);
    mesh.getIndices(indices);
    EXPECT_EQ(positions.size(), 3u);
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(LoadObj, AMemberThatCannotBeExtractedEmptiesTheListsButNotTheColour) {
    Mesh mesh = filledMesh();
    EXPECT_EQ(loadObj("no-such-archive.rar://Scenes/stem.obj", ArchivePlaces{}, mesh), ObjLoadFailure::memberUnreadable);
    // Each output starts non-empty, so an empty result can only come from the mesh's own list
    // being empty.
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

TEST(LoadObj, ReadsAMemberOfAnEncryptedArchive) {
    // Four positions, one texture coordinate and two normals. The quad face becomes two fan
    // triangles, with indices shifted from 1-based to 0-based.
    const std::string obj = "# a quad made of 2 faces\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                            "vt 0.25 0.75\nvn 0 0 1\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1 4/1/2\n";
    const std::string other = "v 9 9 9\n";
    const auto bytes = [](const std::string& text) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };
    rarpack::PackOptions options;
    options.password = kDataArchivePassword;
    // The other member holds a position that is absent from the expected result, so the loader
    // must read the named member and not just the first one.
    const std::vector<uint8_t> archive =
        rarpack::packArchive({{"Scenes/other.obj", bytes(other)}, {"Scenes/quad.obj", bytes(obj)}}, options);
    // Written in binary mode to the working directory, where the archive path below looks it up,
    // and removed at the end.
    std::FILE* file = std::fopen("objLoader.rar", "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(archive.data(), 1, archive.size(), file);
    std::fclose(file);

    Mesh mesh;
    mesh.setColor({0.5f, 0.5f, 0.5f, 1.0f});
    // Load, fail on a missing member, then load again: the final lists equal a single load, so the
    // failure in between leaves nothing behind and a reload does not append to the first load.
    EXPECT_EQ(loadObj("objLoader.rar://Scenes/quad.obj", ArchivePlaces{}, mesh), ObjLoadFailure::none);
    EXPECT_EQ(loadObj("objLoader.rar://Scenes/absent.obj", ArchivePlaces{}, mesh), ObjLoadFailure::memberUnreadable);
    EXPECT_EQ(loadObj("objLoader.rar://Scenes/quad.obj", ArchivePlaces{}, mesh), ObjLoadFailure::none);
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<uint32_t> indices;
    std::vector<Vec2> texCoords;
    mesh.getVertices(positions);
    mesh.getNormals(normals);
    mesh.getIndices(indices);
    mesh.getTexCoords(texCoords);
    EXPECT_EQ(positions, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(normals, (std::vector<Vec3>(2, Vec3{0, 0, 1})));
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    // The file's 0.75 comes back as 1 - 0.75 = 0.25, so the second texture coordinate is flipped.
    EXPECT_EQ(texCoords, (std::vector<Vec2>{{0.25f, 0.25f}}));
    EXPECT_EQ(mesh.getColor(), (ColorRGBA{0.5f, 0.5f, 0.5f, 1.0f}));
    std::remove("objLoader.rar");
}

}  // namespace
