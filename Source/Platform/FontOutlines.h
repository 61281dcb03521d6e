// Flat, filled outline glyphs of a system font: the font backend of the outline text.
// On every system the outlines are tessellated into triangles on the CPU (from FreeType,
// or on Windows from the font mapper's GetGlyphOutline), which each renderer draws its way.
#pragma once
#include <cstdint>
#include <vector>

// Per-glyph metrics in em units (1.0 = the font's em height), as the outline glyphs
// themselves: the black box is the tight bounding box of the outline, the origin its
// upper-left corner relative to the pen position on the baseline, the cell increment
// the pen advance. Y grows upwards.
struct GlyphMetricsFloat {
    float gmfBlackBoxX = 0.0f;
    float gmfBlackBoxY = 0.0f;
    float gmfGlyphOriginX = 0.0f;
    float gmfGlyphOriginY = 0.0f;
    float gmfCellIncX = 0.0f;
    float gmfCellIncY = 0.0f;
};

constexpr int outlineFirstChar = 32;
constexpr int outlineGlyphCount = 96;  // codes 32..127

// One run of the tessellator's output: `count` vertices from `first`, drawn as the GL
// primitive `primitive` (GL_TRIANGLES, GL_TRIANGLE_STRIP or GL_TRIANGLE_FAN).
struct OutlineGlyphRun {
    uint32_t primitive = 0;
    uint32_t first = 0;
    uint32_t count = 0;
};
// A glyph at its own origin as counter-clockwise triangles in the z = 0 plane.
struct OutlineGlyphShape {
    std::vector<double> xyz;  // x, y, z per vertex, em units
    std::vector<OutlineGlyphRun> runs;
};
// Fills shapes[0..95] and metrics[0..95] (character 32 + i). The face is the bold style of
// `faceName` as the system's font mapper (Windows) or font configuration (elsewhere)
// resolves it; `height` is the requested character height in pixels (negative: character
// height, as on Windows), which does not change the em-normalised outlines. Needs no GL
// context. When no font can be found or read, the shapes are empty, every metric is 0
// and the result is false.
bool tessellateOutlineGlyphs(const char* faceName, int32_t height, OutlineGlyphShape* shapes,
                             GlyphMetricsFloat* metrics);
