// The shader renderer's geometry made once on the CPU: the outline's quads and the
// glyphs' triangle lists. Pure functions, no GL.
#pragma once
#include <cstdint>
#include <vector>

#include "Platform/FontOutlines.h"
#include "Render/Renderer.h"

// The outline as the fixed pipeline draws it is every edge of every back-facing triangle;
// of those, only the edges between a back and a front face (the silhouette) and the open
// edges of back faces can show: an edge between two back faces lies behind the front
// surface, which the depth test keeps in front of it. So every edge of the mesh (the
// triangles naming the same two vertex numbers share it) gets one quad, and each frame
// draws the quads of the edges with exactly one back face.
//
// One corner of an edge's quad: four per edge, in the order (0,-1) (1,-1) (1,1) (0,1) of
// `corner` (x: 0 at `from`, 1 at `to`; y: the side), drawn as the triangles
// kOutlineQuadOrder names; the shader widens the quad on screen.
struct OutlineVertex {
    Vec3 from, to;
    Vec2 corner;
};
constexpr int kOutlineQuadCorners = 4;
constexpr uint16_t kOutlineQuadOrder[6] = {0, 1, 2, 0, 2, 3};

// What decides whether an edge shows: a point on it and the normals of its two
// triangles (object space, not normalised; B zero on an edge of one triangle).
struct OutlineEdge {
    Vec3 point, faceNormalA, faceNormalB;
};

// The quads, edge after edge in the order the triangles first name them: an edge of
// more than two triangles gets one quad for each pair and one for a last odd one.
struct OutlineQuads {
    std::vector<OutlineVertex> corners;  // kOutlineQuadCorners per edge
    std::vector<OutlineEdge> edges;
};
OutlineQuads buildOutlineQuads(const MeshGeometry& mesh);

// Where the eye sees a point from, in the space of the object's normals: a face of
// normal n through p turns away from the eye when dot(n, matrix * p + offset) > 0
// (matrix column-major). See facingTransform in Render/matrix.h.
struct FacingTransform {
    float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float offset[3] = {0, 0, 0};
};

// The numbers of the edges with exactly one back face, in order, into `shown` (cleared first).
void selectSilhouetteEdges(const std::vector<OutlineEdge>& edges, const FacingTransform& facing,
                           std::vector<uint32_t>& shown);

// The glyph's runs (triangles, strips, fans) as one list of triangles, three vertex
// numbers each, every triangle keeping its run's winding.
std::vector<uint32_t> glyphTriangleOrder(const OutlineGlyphShape& shape);
