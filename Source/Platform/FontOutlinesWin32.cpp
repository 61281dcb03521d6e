// The Windows font backend: the font mapper picks the face and GetGlyphOutline gives its
// outlines, unhinted at the size of the em square, which the shared tessellation turns
// into triangles in em units (as the FreeType backend does elsewhere).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "Platform/FontOutlines.h"
#include "Platform/glyphTessellation.h"

namespace {

HFONT boldFont(const char* faceName, int32_t height) {
    return CreateFontA(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                       ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, faceName != nullptr ? faceName : "");
}

// The face's em square in design units; 0 when the mapper gave no outline font.
UINT emSquareOf(HDC dc, HFONT font) {
    const HGDIOBJ previous = SelectObject(dc, font);
    UINT em = 0;
    const UINT size = GetOutlineTextMetricsA(dc, 0, nullptr);
    if (size >= sizeof(OUTLINETEXTMETRICA)) {
        std::vector<unsigned char> buffer(size);
        auto* metrics = reinterpret_cast<OUTLINETEXTMETRICA*>(buffer.data());
        if (GetOutlineTextMetricsA(dc, size, metrics) != 0) em = metrics->otmEMSquare;
    }
    SelectObject(dc, previous);
    return em;
}

double fixedValue(const FIXED& f) { return f.value + f.fract / 65536.0; }

// The native outline (TrueType contours of lines and quadratic splines, or cubic
// splines from a PostScript face) as contours in em units. Every record's size is
// checked against the buffer before it is read.
void decompose(const std::vector<unsigned char>& buffer, double scale, glyphs::ContourBuilder& builder) {
    auto at = [&](const POINTFX& p) -> glyphs::Point { return {fixedValue(p.x) * scale, fixedValue(p.y) * scale, 0.0}; };
    size_t offset = 0;
    while (offset + sizeof(TTPOLYGONHEADER) <= buffer.size()) {
        TTPOLYGONHEADER header;
        std::memcpy(&header, buffer.data() + offset, sizeof header);
        if (header.cb < sizeof header || header.cb > buffer.size() - offset) return;
        const size_t end = offset + header.cb;
        builder.moveTo(at(header.pfxStart));
        const glyphs::Point start = builder.last;
        size_t curve = offset + sizeof header;
        const size_t curveHead = offsetof(TTPOLYCURVE, apfx);
        while (curve + curveHead <= end) {
            WORD type = 0, count = 0;
            std::memcpy(&type, buffer.data() + curve + offsetof(TTPOLYCURVE, wType), sizeof type);
            std::memcpy(&count, buffer.data() + curve + offsetof(TTPOLYCURVE, cpfx), sizeof count);
            const size_t pointsAt = curve + curveHead;
            if (count > (end - pointsAt) / sizeof(POINTFX)) return;
            std::vector<POINTFX> points(count);
            if (count > 0) std::memcpy(points.data(), buffer.data() + pointsAt, count * sizeof(POINTFX));
            if (type == TT_PRIM_LINE) {
                for (const POINTFX& p : points) builder.lineTo(at(p));
            } else if (type == TT_PRIM_QSPLINE) {
                // Between two control points lies an implied on-curve point halfway.
                for (size_t i = 0; i + 1 < points.size(); ++i) {
                    const glyphs::Point control = at(points[i]), next = at(points[i + 1]);
                    const glyphs::Point to = i + 2 == points.size()
                        ? next
                        : glyphs::Point{(control[0] + next[0]) * 0.5, (control[1] + next[1]) * 0.5, 0.0};
                    builder.conicTo(control, to);
                }
            } else if (type == TT_PRIM_CSPLINE) {
                for (size_t i = 0; i + 2 < points.size(); i += 3)
                    builder.cubicTo(at(points[i]), at(points[i + 1]), at(points[i + 2]));
            }
            curve = pointsAt + count * sizeof(POINTFX);
        }
        builder.lineTo(start);  // the contour closes on its start
        offset = end;
    }
}

}  // namespace

bool tessellateOutlineGlyphs(const char* faceName, int32_t height, OutlineGlyphShape* shapes,
                             GlyphMetricsFloat* metrics) {
    for (int i = 0; i < outlineGlyphCount; ++i) {
        metrics[i] = GlyphMetricsFloat{};
        shapes[i] = OutlineGlyphShape{};
    }
    // The outlines come from the screen's device context, once at the requested height to
    // learn the face's em square, then at the em square's own size: design units, unhinted.
    const HDC screen = GetDC(nullptr);
    if (screen == nullptr) return false;
    UINT em = 0;
    if (const HFONT probe = boldFont(faceName, height)) {
        em = emSquareOf(screen, probe);
        DeleteObject(probe);
    }
    const HFONT font = em > 0 ? boldFont(faceName, -static_cast<int32_t>(em)) : nullptr;
    glyphs::Tessellator tessellator;
    const bool canTessellate = font != nullptr && tessellator.ready();
    if (canTessellate) {
        const HGDIOBJ previous = SelectObject(screen, font);
        const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        const double scale = 1.0 / em;
        std::vector<unsigned char> buffer;
        for (int i = 0; i < outlineGlyphCount; ++i) {
            const UINT character = static_cast<UINT>(outlineFirstChar + i);
            GLYPHMETRICS glyph{};
            const DWORD size = GetGlyphOutlineA(screen, character, GGO_NATIVE | GGO_UNHINTED, &glyph, 0, nullptr, &identity);
            if (size == GDI_ERROR) continue;
            buffer.assign(size, 0);
            if (size > 0 &&
                GetGlyphOutlineA(screen, character, GGO_NATIVE | GGO_UNHINTED, &glyph, size, buffer.data(), &identity) ==
                    GDI_ERROR)
                continue;
            glyphs::ContourBuilder builder;
            decompose(buffer, scale, builder);
            metrics[i] = glyphs::measure(builder.contours, glyph.gmCellIncX * scale);
            tessellator.tessellate(builder.contours, shapes[i]);
        }
        SelectObject(screen, previous);
    }
    if (font != nullptr) DeleteObject(font);
    ReleaseDC(nullptr, screen);
    return canTessellate;
}
