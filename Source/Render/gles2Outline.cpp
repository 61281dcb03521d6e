// The shader renderer's CPU-side geometry: the outline's quads from the mesh's edges, and
// the glyphs' tessellated primitives in plain triangle order.
#include "Render/gles2Outline.h"

#include <algorithm>
#include <unordered_map>

namespace {

// The tessellator's primitives, as OpenGL numbers them.
constexpr uint32_t kTriangles = 0x0004;
constexpr uint32_t kTriangleStrip = 0x0005;
constexpr uint32_t kTriangleFan = 0x0006;

}  // namespace

// Two triangles share an edge when they name the same two vertex numbers in either order. The key
// puts the smaller number in the high 32 bits: edge 1–2 and edge 2–1 both give (1 << 32) | 2.
OutlineQuads buildOutlineQuads(const MeshGeometry& mesh) {
    struct Edge {
        uint32_t from, to;
        Vec3 normals[2];
        int faces = 0;
    };
    std::vector<Edge> edges;
    // A closed mesh has three edges per triangle, each shared by two, so it has indexCount / 2
    // edges.
    edges.reserve(mesh.indexCount / 2);
    // The edge still open for a second face, by its two vertex numbers (smaller first).
    std::unordered_map<uint64_t, size_t> open;
    open.reserve(mesh.indexCount);
    // A trailing partial triangle is skipped: 7 indices give 2 triangles.
    for (size_t t = 0; t + 2 < mesh.indexCount; t += 3) {
        const uint32_t index[3] = {mesh.indices[t], mesh.indices[t + 1], mesh.indices[t + 2]};
        const Vec3 p[3] = {mesh.positions[index[0]], mesh.positions[index[1]], mesh.positions[index[2]]};
        // The normal is not normalised; a degenerate triangle gives the zero vector.
        const Vec3 normal = cross(p[1] - p[0], p[2] - p[0]);
        for (int e = 0; e < 3; ++e) {
            const uint32_t from = index[e];
            const uint32_t to = index[(e + 1) % 3];
            const uint64_t key = (uint64_t{std::min(from, to)} << 32) | std::max(from, to);
            const auto found = open.find(key);
            if (found != open.end()) {
                Edge& edge = edges[found->second];
                // An edge is removed from `open` once its second face arrives, so `faces` never
                // exceeds 2, and a third triangle on the same edge starts a new edge. For example,
                // (0,1,2) then (2,1,3) give 5 edges, with 1–2 closed by the second triangle.
                edge.normals[edge.faces++] = normal;
                open.erase(found);
                continue;
            }
            open.emplace(key, edges.size());
            edges.push_back({from, to, {normal, Vec3{}}, 1});
        }
    }
    OutlineQuads quads;
    quads.corners.reserve(edges.size() * kOutlineQuadCorners);
    quads.edges.reserve(edges.size());
    const Vec2 quad[kOutlineQuadCorners] = {{0.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    for (const Edge& edge : edges) {
        const Vec3 from = mesh.positions[edge.from];
        const Vec3 to = mesh.positions[edge.to];
        for (const Vec2& corner : quad) quads.corners.push_back({from, to, corner});
        quads.edges.push_back({from, edge.normals[0], edge.normals[1]});
    }
    return quads;
}

void selectSilhouetteEdges(const std::vector<OutlineEdge>& edges, const FacingTransform& facing,
                           std::vector<uint32_t>& shown) {
    shown.clear();
    const float* m = facing.matrix;
    const float* o = facing.offset;
    for (size_t i = 0; i < edges.size(); ++i) {
        const OutlineEdge& edge = edges[i];
        const Vec3 p = edge.point;
        // The matrix is column-major: column j is m[3j], m[3j+1], m[3j+2].
        const Vec3 seen{m[0] * p.x + m[3] * p.y + m[6] * p.z + o[0], m[1] * p.x + m[4] * p.y + m[7] * p.z + o[1],
                        m[2] * p.x + m[5] * p.y + m[8] * p.z + o[2]};
        // An edge is kept when exactly one of its faces turns away. For an edge with one face, B
        // is zero, so its dot is 0 and counts as facing; such an edge shows when face A turns
        // away.
        if ((dot(edge.faceNormalA, seen) > 0.0f) != (dot(edge.faceNormalB, seen) > 0.0f))
            shown.push_back(static_cast<uint32_t>(i));
    }
}

std::vector<uint32_t> glyphTriangleOrder(const OutlineGlyphShape& shape) {
    std::vector<uint32_t> order;
    for (const OutlineGlyphRun& run : shape.runs) {
        const uint32_t f = run.first;
        for (uint32_t i = 2; i < run.count; ++i) {
            // Only complete triples count, at i = 2, 5, 8, and so on; a leftover one or two
            // vertices is dropped.
            if (run.primitive == kTriangles) {
                if (i % 3 == 2) order.insert(order.end(), {f + i - 2, f + i - 1, f + i});
            } else if (run.primitive == kTriangleStrip) {
                // Odd strip triangles swap their first two vertices to keep the run's winding. For
                // example, with count 4: (f, f+1, f+2) then (f+2, f+1, f+3).
                if (i % 2 == 0)
                    order.insert(order.end(), {f + i - 2, f + i - 1, f + i});
                else
                    order.insert(order.end(), {f + i - 1, f + i - 2, f + i});
            } else if (run.primitive == kTriangleFan) {
                // Every fan triangle starts at the run's first vertex. Runs of fewer than three
                // vertices, and any other primitive, add nothing.
                order.insert(order.end(), {f, f + i - 1, f + i});
            }
        }
    }
    return order;
}
