// The shader renderer's geometry built on the CPU: outline quads and glyph triangles.
#include <gtest/gtest.h>

#include <vector>

#include "Render/gles2Outline.h"

namespace {

// A roof: two triangles sharing the ridge 1-2 along the z axis, one sloping down to -x,
// the other to +x, both facing up (counter-clockwise seen from above).
const std::vector<Vec3> roofPositions = {{-1, 0, 0}, {0, 1, 1}, {0, 1, -1}, {1, 0, 0}};
const std::vector<uint32_t> roofIndices = {0, 1, 2, 2, 1, 3};

// A view of the lists, which must outlive it.
MeshGeometry geometryOf(const std::vector<Vec3>& positions, const std::vector<uint32_t>& indices) {
    MeshGeometry mesh;
    mesh.positions = positions.data();
    mesh.positionCount = positions.size();
    mesh.indices = indices.data();
    mesh.indexCount = indices.size();
    return mesh;
}

MeshGeometry roof() { return geometryOf(roofPositions, roofIndices); }

}  // namespace

TEST(OutlineQuads, EveryEdgeGetsOneQuadWithTheNormalsOfItsTriangles) {
    const OutlineQuads quads = buildOutlineQuads(roof());
    // Edges in the order the triangles first name them: 0-1, 1-2 (shared), 2-0, 1-3, 3-2.
    const uint32_t ends[5][2] = {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {3, 2}};
    ASSERT_EQ(quads.edges.size(), 5u);
    ASSERT_EQ(quads.corners.size(), 5u * kOutlineQuadCorners);
    const Vec2 cornerOrder[kOutlineQuadCorners] = {{0, -1}, {1, -1}, {1, 1}, {0, 1}};
    for (size_t e = 0; e < 5; ++e) {
        const Vec3 from = roofPositions[ends[e][0]];
        const Vec3 to = roofPositions[ends[e][1]];
        for (int k = 0; k < kOutlineQuadCorners; ++k) {
            const OutlineVertex& v = quads.corners[e * kOutlineQuadCorners + static_cast<size_t>(k)];
            EXPECT_TRUE(v.from == from && v.to == to) << "edge " << e;
            EXPECT_TRUE(v.corner == cornerOrder[k]) << "edge " << e << ", corner " << k;
        }
        const OutlineEdge& edge = quads.edges[e];
        EXPECT_TRUE(edge.point == from);
        // Both slopes face up and outwards: -x for the first triangle, +x for the second.
        const bool second = e >= 3;
        EXPECT_GT(edge.faceNormalA.y, 0.0f);
        EXPECT_EQ(edge.faceNormalA.x < 0.0f, !second) << "edge " << e;
        if (e == 1) {
            EXPECT_GT(edge.faceNormalB.y, 0.0f);
            EXPECT_GT(edge.faceNormalB.x, 0.0f);
        } else {
            EXPECT_TRUE(edge.faceNormalB == Vec3{}) << "edge " << e;
        }
    }
    EXPECT_TRUE(buildOutlineQuads(MeshGeometry{}).edges.empty());
}

TEST(OutlineQuads, AnEdgeOfThreeTrianglesGetsASecondQuad) {
    const std::vector<Vec3> positions = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}};
    const std::vector<uint32_t> indices = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    const OutlineQuads quads = buildOutlineQuads(geometryOf(positions, indices));
    // 0-1 1-2 2-0, then 0-3 3-1 for the second triangle, then 0-1 again, 1-4 4-0.
    ASSERT_EQ(quads.edges.size(), 8u);
    for (const size_t e : {size_t{0}, size_t{5}}) {
        const OutlineVertex& v = quads.corners[e * kOutlineQuadCorners];
        EXPECT_TRUE(v.from == positions[0] && v.to == positions[1]) << "edge " << e;
    }
    EXPECT_FALSE(quads.edges[0].faceNormalB == Vec3{});  // the first two triangles' edge
    EXPECT_TRUE(quads.edges[5].faceNormalB == Vec3{});   // the third's alone
}

TEST(OutlineQuads, OnlyEdgesWithExactlyOneBackFaceShow) {
    const OutlineQuads quads = buildOutlineQuads(roof());
    struct Case {
        const char* what;
        Vec3 eye;
        std::vector<uint32_t> shown;
    };
    const Case cases[] = {
        {"above: both faces seen from the front", {0, 5, 0}, {}},
        // From far out on -x, below the slope to +x: the ridge is a silhouette edge, and
        // the +x triangle's open edges show.
        {"beside: one face from behind", {-5, 0.5f, 0}, {1, 3, 4}},
        {"below: both from behind, the ridge hidden", {0, -5, 0}, {0, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        // Identity modelview with the eye at `eye`: the eye sees p along p - eye.
        FacingTransform facing;
        facing.offset[0] = -c.eye.x;
        facing.offset[1] = -c.eye.y;
        facing.offset[2] = -c.eye.z;
        std::vector<uint32_t> shown = {99};
        selectSilhouetteEdges(quads.edges, facing, shown);
        EXPECT_EQ(shown, c.shown) << c.what;
    }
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
