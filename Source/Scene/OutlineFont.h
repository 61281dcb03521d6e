// Flat outline glyphs of the printable ASCII characters, drawn rotated and scaled about
// their middle through a Renderer, which makes and owns the glyphs and must outlive the
// font. Main thread only, with the renderer's context current for create and drawGlyph.
#pragma once
#include <cstdint>

#include "Platform/FontOutlines.h"
#include "Render/Renderer.h"
#include "Shared/Types.h"

class OutlineFont {
public:
    OutlineFont() = default;
    OutlineFont(const OutlineFont&) = delete;
    OutlineFont& operator=(const OutlineFont&) = delete;

    // Builds the glyphs of the bold `faceName` ("Arial" resolves to a metric-compatible
    // face where Arial itself is missing). `height` is the Windows-style character height
    // (negative: by character height). False when no face can be found: the glyphs are
    // then empty and the metrics zero, and drawing them is harmless.
    bool create(Renderer& renderer, const char* faceName, int32_t height);

    // Draws character c (32..127; others are ignored) at the renderer's current matrix,
    // turned by `angle` degrees about z and scaled about the point half its advance right
    // and half its black-box height up, in `color`. Between the renderer's beginText and
    // endText. Before create it draws nothing.
    void drawGlyph(unsigned char c, float angle, const Vec3& scale, const ColorRGBA& color) const;

    GlyphMetricsFloat metrics[outlineGlyphCount] = {};  // entry i: character 32 + i; em units
    Renderer* renderer = nullptr;                       // set by create
};
