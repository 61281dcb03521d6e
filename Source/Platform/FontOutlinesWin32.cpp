// The Windows font backend: the font mapper picks the face, and wglUseFontOutlinesA turns
// its outlines into flat polygon display lists, in em units like the metrics.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <GL/gl.h>

#include "Platform/FontOutlines.h"

bool buildOutlineGlyphs(const char* faceName, int32_t height, uint32_t listBase, GlyphMetricsFloat* metrics) {
    for (int i = 0; i < outlineGlyphCount; ++i) metrics[i] = GlyphMetricsFloat{};

    const HFONT font =
        CreateFontA(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                    ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, faceName != nullptr ? faceName : "");
    // The outlines come from the screen's device context; the display lists go to the GL
    // context that is current.
    const HDC screen = GetDC(nullptr);
    GLYPHMETRICSFLOAT glyphs[outlineGlyphCount] = {};
    BOOL built = FALSE;
    if (font != nullptr && screen != nullptr) {
        const HGDIOBJ previous = SelectObject(screen, font);
        built = wglUseFontOutlinesA(screen, outlineFirstChar, outlineGlyphCount, listBase, 0.0f, 0.0f,
                                    WGL_FONT_POLYGONS, glyphs);
        SelectObject(screen, previous);
    }
    if (font != nullptr) DeleteObject(font);
    if (screen != nullptr) ReleaseDC(nullptr, screen);

    if (!built) {
        // Empty lists, so that drawing a glyph stays harmless.
        for (int i = 0; i < outlineGlyphCount; ++i) {
            glNewList(listBase + static_cast<GLuint>(i), GL_COMPILE);
            glEndList();
        }
        return false;
    }
    for (int i = 0; i < outlineGlyphCount; ++i) {
        const GLYPHMETRICSFLOAT& glyph = glyphs[i];
        metrics[i].gmfBlackBoxX = glyph.gmfBlackBoxX;
        metrics[i].gmfBlackBoxY = glyph.gmfBlackBoxY;
        metrics[i].gmfGlyphOriginX = glyph.gmfptGlyphOrigin.x;
        metrics[i].gmfGlyphOriginY = glyph.gmfptGlyphOrigin.y;
        metrics[i].gmfCellIncX = glyph.gmfCellIncX;
        metrics[i].gmfCellIncY = glyph.gmfCellIncY;
    }
    return true;
}
