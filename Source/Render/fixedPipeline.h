// The fixed-function pipeline's drawing behind the fixed renderer, into whatever context
// is current. Not in the web build. Main thread, context current.
#pragma once
#include <cstdint>

#include "Platform/FontOutlines.h"
#include "Render/Renderer.h"

// Filled pass, then the outline pass (back faces' edges, smoothed lines `5 * lineScale`
// pixels wide). Leaves culling on (back), depth function GL_LESS and the colour black.
void fixedDrawMesh(const MeshGeometry& mesh, const ColorRGBA& color, float lineScale);

// The current model-view matrix (the identity if the query writes nothing).
void fixedModelview(float columnMajor[16]);

// One batch of quads at the eye positions, additively blended, with whatever texture is
// bound. Leaves lighting on, blending off, depth writes on.
void fixedDrawBillboards(const BillboardBatch& batch);

// A texture object with gluBuild2DMipmaps' chain; leaves texturing disabled.
uint32_t fixedCreateMipmapped(int internalFormat, int size, uint32_t format, uint32_t type, const void* texels);
uint32_t fixedCreateAlphaTexture(int size, const float* alpha);
uint32_t fixedCreateLuminanceTexture(int size, const uint8_t* luminance);
void fixedBindTexture(uint32_t name);  // enables 2D texturing, trilinear, repeat, modulate
void fixedDeleteTexture(uint32_t name);

// 96 display lists of the outline glyphs; 0 when no lists could be reserved (then the
// metrics are zero).
uint32_t fixedCreateGlyphLists(const char* faceName, int32_t height, GlyphMetricsFloat* metrics);
void fixedDeleteGlyphLists(uint32_t listBase);
void fixedCallGlyphList(uint32_t listBase, int index);
