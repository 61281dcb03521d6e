#include "Render/gles2Outline.h"

namespace {

// The tessellator's primitives, as OpenGL numbers them.
constexpr uint32_t kTriangles = 0x0004;
constexpr uint32_t kTriangleStrip = 0x0005;
constexpr uint32_t kTriangleFan = 0x0006;

}  // namespace

std::vector<OutlineVertex> buildOutlineQuads(const MeshGeometry& mesh) {
    std::vector<OutlineVertex> corners;
    corners.reserve(mesh.indexCount / 3 * 18);
    for (size_t t = 0; t + 2 < mesh.indexCount; t += 3) {
        const Vec3 p[3] = {mesh.positions[mesh.indices[t]], mesh.positions[mesh.indices[t + 1]],
                           mesh.positions[mesh.indices[t + 2]]};
        const Vec3 u = p[1] - p[0];
        const Vec3 v = p[2] - p[0];
        const Vec3 normal{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        for (int e = 0; e < 3; ++e) {
            const Vec3 from = p[e];
            const Vec3 to = p[(e + 1) % 3];
            const Vec2 quad[4] = {{0.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
            for (int k : {0, 1, 2, 0, 2, 3}) corners.push_back({from, to, normal, quad[k]});
        }
    }
    return corners;
}

#if !defined(_WIN32)
std::vector<uint32_t> glyphTriangleOrder(const OutlineGlyphShape& shape) {
    std::vector<uint32_t> order;
    for (const OutlineGlyphRun& run : shape.runs) {
        const uint32_t f = run.first;
        for (uint32_t i = 2; i < run.count; ++i) {
            if (run.primitive == kTriangles) {
                if (i % 3 == 2) order.insert(order.end(), {f + i - 2, f + i - 1, f + i});
            } else if (run.primitive == kTriangleStrip) {
                if (i % 2 == 0)
                    order.insert(order.end(), {f + i - 2, f + i - 1, f + i});
                else
                    order.insert(order.end(), {f + i - 1, f + i - 2, f + i});
            } else if (run.primitive == kTriangleFan) {
                order.insert(order.end(), {f, f + i - 1, f + i});
            }
        }
    }
    return order;
}
#endif
