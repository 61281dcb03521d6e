// The shader renderer's geometry built on the CPU: outline quads and glyph triangles.
#include <gtest/gtest.h>

#include <vector>

#include "Render/gles2Outline.h"

TEST(OutlineQuads, EveryEdgeOfEveryTriangleGetsAQuadWithItsFaceNormal) {
    // Two triangles sharing the edge 1-2, counter-clockwise seen from +z.
    const std::vector<Vec3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const std::vector<uint32_t> indices = {0, 1, 2, 2, 1, 3};
    MeshGeometry mesh;
    mesh.positions = positions.data();
    mesh.positionCount = positions.size();
    mesh.indices = indices.data();
    mesh.indexCount = indices.size();
    const std::vector<OutlineVertex> corners = buildOutlineQuads(mesh);
    ASSERT_EQ(corners.size(), 2u * 3u * 6u);  // a shared edge is drawn by both triangles, as lines were
    for (size_t t = 0; t < 2; ++t)
        for (size_t e = 0; e < 3; ++e) {
            const Vec3 from = positions[indices[t * 3 + e]];
            const Vec3 to = positions[indices[t * 3 + (e + 1) % 3]];
            int ends[2] = {0, 0}, sides[2] = {0, 0};
            for (size_t k = 0; k < 6; ++k) {
                const OutlineVertex& v = corners[(t * 3 + e) * 6 + k];
                EXPECT_TRUE(v.from == from && v.to == to);
                EXPECT_GT(v.faceNormal.z, 0.0f);  // the front side is +z
                EXPECT_EQ(v.faceNormal.x, 0.0f);
                ++ends[v.corner.x > 0.5f ? 1 : 0];
                ++sides[v.corner.y > 0.0f ? 1 : 0];
            }
            // Two triangles over the four corners (0,-1) (1,-1) (1,1) (0,1).
            EXPECT_EQ(ends[0], 3);
            EXPECT_EQ(ends[1], 3);
            EXPECT_EQ(sides[0], 3);
            EXPECT_EQ(sides[1], 3);
        }
    MeshGeometry empty;
    EXPECT_TRUE(buildOutlineQuads(empty).empty());
}

TEST(GlyphTriangles, RunsBecomeTrianglesThatKeepTheirWinding) {
    // Five vertices on a convex, counter-clockwise pentagon-ish path.
    OutlineGlyphShape shape;
    shape.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 0};
    struct Case {
        uint32_t primitive;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {0x0004, {0, 1, 2}},                    // triangles: the leftover two are dropped
        {0x0005, {0, 1, 2, 2, 1, 3, 2, 3, 4}},  // strip: every odd triangle turned back
        {0x0006, {0, 1, 2, 0, 2, 3, 0, 3, 4}},  // fan
    };
    for (const Case& c : cases) {
        shape.runs = {{c.primitive, 0, 5}};
        EXPECT_EQ(glyphTriangleOrder(shape), c.expected) << c.primitive;
    }
    // A second run starts at its own first vertex.
    shape.runs = {{0x0004, 0, 3}, {0x0004, 2, 3}};
    EXPECT_EQ(glyphTriangleOrder(shape), (std::vector<uint32_t>{0, 1, 2, 2, 3, 4}));
}
