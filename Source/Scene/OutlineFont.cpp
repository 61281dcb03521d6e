// Outline text: the renderer makes the glyphs; each is drawn turned and scaled about its middle.
#include "Scene/OutlineFont.h"

bool OutlineFont::create(Renderer& drawer, const char* faceName, int32_t height) {
    renderer = &drawer;
    // The renderer pointer is kept even when creation fails. drawGlyph then draws the empty glyphs
    // with zero metrics.
    return renderer->createGlyphs(faceName, height, metrics);
}

void OutlineFont::drawGlyph(unsigned char c, float angle, const Vec3& scale, const ColorRGBA& color) const {
    // The range check keeps the index inside metrics.
    if (renderer == nullptr || c < outlineFirstChar || c >= outlineFirstChar + outlineGlyphCount) return;
    const int index = c - outlineFirstChar;
    const GlyphMetricsFloat& m = metrics[index];
    const Vec3 middle{m.gmfCellIncX * 0.5f, m.gmfBlackBoxY * 0.5f, 0.0f};
    // The steps act on the glyph in reverse order: shift its middle to the origin, scale, rotate,
    // shift back. The push and pop leave the caller's matrix unchanged.
    renderer->pushMatrix();
    renderer->translate(middle);
    renderer->rotate(angle, {0.0f, 0.0f, 1.0f});
    renderer->scale(scale);
    renderer->translate({-middle.x, -middle.y, 0.0f});
    renderer->drawGlyph(index, color);
    renderer->popMatrix();
}
