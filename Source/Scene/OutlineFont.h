// Flat outline glyphs of the printable ASCII characters, drawn rotated and scaled about
// their middle: through a Renderer (create(renderer, ...), which must outlive the font),
// or as display lists of the fixed pipeline in the current context (create(face, height)).
// Needs the GL context: create() after the context is current, destroy before it goes.
// Main thread only.
#pragma once
#include <cstdint>

#include "Platform/FontOutlines.h"
#include "Render/Renderer.h"
#include "Shared/Types.h"

class OutlineFont {
public:
    OutlineFont() = default;
    virtual ~OutlineFont();  // deletes the display lists made by create()

    OutlineFont(const OutlineFont&) = delete;
    OutlineFont& operator=(const OutlineFont&) = delete;

    // Builds the glyphs of the bold `faceName` ("Arial" resolves to a metric-compatible
    // face where Arial itself is missing). `height` is the Windows-style character height
    // (negative: by character height). A face that cannot be found leaves empty glyphs
    // and zero metrics; drawing them is harmless.
    void create(const char* faceName, int32_t height);
    void create(Renderer& renderer, const char* faceName, int32_t height);

    // Draws character c (32..127; others are ignored) at the current origin, turned by
    // `angle` degrees about z and scaled about the point half its advance right and half
    // its black-box height up. Leaves lighting disabled and the current colour `color`.
    void drawGlyph(unsigned char c, float angle, const Vec3& scale, const ColorRGBA& color) const;

    GlyphMetricsFloat metrics[outlineGlyphCount];  // entry i: character 32 + i; em units
    uint32_t listBase = 0;                         // fixed display lists; 0 until create(face, height)
    Renderer* renderer = nullptr;                  // set by create(renderer, ...)
};
