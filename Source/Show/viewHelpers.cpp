// The show's few ways of drawing, through its renderer: camera, transforms, light, bands,
// and the animated captions.
#include "Show/viewHelpers.h"

#include <cstring>
#include <optional>

#include "Show/showRules.h"
#include "Scene/OutlineFont.h"

namespace {

float blackBoxWidth(const OutlineFont& font, unsigned char c) {
    // Bytes outside the font's glyph range advance the pen by nothing.
    if (c < outlineFirstChar || c >= outlineFirstChar + outlineGlyphCount) return 0.0f;
    return font.metrics[c - outlineFirstChar].gmfBlackBoxX;
}

}  // namespace

void setPerspective(Renderer& renderer) { renderer.setPerspective(50.0, 1.3333333333333333, 0.5, 1000.0); }

void setCamera(Renderer& renderer, const Vec3& eye, const Vec3& target) { renderer.lookAt(eye, target); }

// Rotations follow the translation and scale, in x, y, z order; rotations do not commute, so
// reordering them changes any pose turned on more than one axis. Each call needs a matching
// popTransform.
void pushTransform(Renderer& renderer, const Vec3& position, const Vec3& scale, const Vec3& rotation) {
    renderer.pushMatrix();
    renderer.translate(position);
    renderer.scale(scale);
    renderer.rotate(rotation.x, {1.0f, 0.0f, 0.0f});
    renderer.rotate(rotation.y, {0.0f, 1.0f, 0.0f});
    renderer.rotate(rotation.z, {0.0f, 0.0f, 1.0f});
}

void popTransform(Renderer& renderer) { renderer.popMatrix(); }

void setLight(Renderer& renderer, const Vec3& direction, const Vec3& ambient) { renderer.setLight(direction, ambient); }

void drawBands(Renderer& renderer, double edge) { renderer.drawBands(edge); }

void drawCaption(Renderer& renderer, const OutlineFont& font, const char* text, double time, float x, float y,
                 double speed) {
    renderer.setOverlay();
    renderer.beginText();
    renderer.translate({x, y, 0.0f});
    renderer.scale({0.15f, 0.15f, 0.15f});
    // The phase is counted in characters: 2 s at 3.3 per second gives 6.6, so characters 0 to 6
    // are shown. A 10-byte line starts vanishing after phase 14, about 4.24 s.
    drawAnimatedText(renderer, font, text, time * speed);
    renderer.endText();
}

void drawAnimatedText(Renderer& renderer, const OutlineFont& font, const char* text, double phase) {
    // The length is in bytes: the text must be NUL-terminated, and a multi-byte character counts
    // once per byte.
    const size_t length = std::strlen(text);
    const ColorRGBA shadow{0.0f, 0.0f, 0.0f, 1.0f};
    const ColorRGBA face{1.0f, 1.0f, 1.0f, 1.0f};
    for (size_t i = 0; i < length; ++i) {
        const std::optional<GlyphPose> pose = animatedGlyph(length, i, phase);
        // Only the characters before the first empty pose are drawn, so this break also ends a
        // vanished line at character 0.
        if (!pose) break;
        // The byte is unsigned so that values above 127 are checked against the glyph range
        // instead of going negative.
        const auto c = static_cast<unsigned char>(text[i]);
        const auto angle = static_cast<float>(pose->angle);
        const auto a = static_cast<float>(pose->a);
        // The shadow is drawn first, at the same tilt as the face.
        const auto shadowSize = static_cast<float>(1.2 * pose->a);
        font.drawGlyph(c, angle, Vec3{shadowSize, shadowSize, 1.0f}, shadow);  // a dark shadow one fifth larger
        font.drawGlyph(c, angle, Vec3{a, a, 1.0f}, face);
        // Advancing by the black box (not the cell) packs the letters; a space, whose
        // box is nearly empty, gets a comma's width on top.
        renderer.translate({1.2f * blackBoxWidth(font, c), 0.0f, 0.0f});
        if (c == ' ') renderer.translate({1.2f * blackBoxWidth(font, ','), 0.0f, 0.0f});
    }
}
