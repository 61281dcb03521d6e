// The shader renderer's geometry made once on the CPU: the outline's quads and the
// glyphs' triangle lists. Pure functions, no GL.
#pragma once
#include <cstdint>
#include <vector>

#include "Platform/FontOutlines.h"
#include "Render/Renderer.h"

// One corner of an outline quad. Every edge of every triangle gets a quad of two
// triangles (six corners): corner.x 0 at `from`, 1 at `to`; corner.y -1 or 1, the side.
// The shader widens it on screen and keeps it only while the triangle, of normal
// faceNormal (object space, not normalised), faces away from the eye, as the fixed
// pipeline draws the back faces' edges.
struct OutlineVertex {
    Vec3 from, to, faceNormal;
    Vec2 corner;
};
std::vector<OutlineVertex> buildOutlineQuads(const MeshGeometry& mesh);

#if !defined(_WIN32)
// The glyph's runs (triangles, strips, fans) as one list of triangles, three vertex
// numbers each, every triangle keeping its run's winding.
std::vector<uint32_t> glyphTriangleOrder(const OutlineGlyphShape& shape);
#endif
