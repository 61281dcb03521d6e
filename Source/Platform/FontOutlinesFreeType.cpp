// The font backend outside Windows: fontconfig picks the face and FreeType gives its
// outlines, which the shared tessellation turns into triangles in em units.
#include "Platform/FontOutlines.h"

#if !defined(__EMSCRIPTEN__)
#include <fontconfig/fontconfig.h>
#endif
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <string>

#include "Platform/glyphTessellation.h"

namespace {

#if defined(__EMSCRIPTEN__)
// The web page has no font configuration: it puts the face the Linux build resolves
// (Liberation Sans Bold, fontconfig's match for Arial) into the program's file system.
std::string resolveFontFile(const char* /*faceName*/, int* faceIndex) {
    *faceIndex = 0;
    return "/LiberationSans-Bold.ttf";
}
#else
// Asks fontconfig for the bold, outline (scalable) face nearest to faceName and returns its file,
// or an empty string when fontconfig, parsing or matching fails; faceIndex is only written once a
// match exists, so the caller's 0 stands otherwise.
std::string resolveFontFile(const char* faceName, int* faceIndex) {
    std::string path;
    if (FcInit() == FcFalse) return path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(faceName));
    if (pattern == nullptr) return path;
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    // Configuration rules run before the defaults are filled in, and both must precede FcFontMatch
    // for the weight and outline requests to take part in the match.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match != nullptr) {
        FcChar8* file = nullptr;
        // The string belongs to match, so it is copied into path before match is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
            path = reinterpret_cast<const char*>(file);
        // A match without an index means the file's first face.
        if (FcPatternGetInteger(match, FC_INDEX, 0, faceIndex) != FcResultMatch) *faceIndex = 0;
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}
#endif

// FreeType's outline in font units, handed to the contour builder in em units.
struct Decomposer {
    // With 2048 units per em, scale is 1/2048, so a point at x = 1024 becomes 0.5 em.
    double scale = 1.0;  // 1 / units per em
    glyphs::ContourBuilder builder;

    glyphs::Point toEm(const FT_Vector* v) const { return {v->x * scale, v->y * scale, 0.0}; }

    // FreeType hands back the user pointer given to FT_Outline_Decompose, which is the decomposer
    // of the current glyph.
    static Decomposer& of(void* user) { return *static_cast<Decomposer*>(user); }
    static int moveTo(const FT_Vector* to, void* user) {
        of(user).builder.moveTo(of(user).toEm(to));
        // Returning 0 lets FreeType go on to the next segment of the outline.
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user) {
        of(user).builder.lineTo(of(user).toEm(to));
        return 0;
    }
    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
        of(user).builder.conicTo(of(user).toEm(control), of(user).toEm(to));
        return 0;
    }
    static int cubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
        of(user).builder.cubicTo(of(user).toEm(control1), of(user).toEm(control2), of(user).toEm(to));
        return 0;
    }
};

}  // namespace

bool tessellateOutlineGlyphs(const char* faceName, int32_t /*height*/, OutlineGlyphShape* shapes,
                             GlyphMetricsFloat* metrics) {
    // Cleared first, so every early failure leaves empty shapes and zero metrics.
    for (int i = 0; i < outlineGlyphCount; ++i) {
        metrics[i] = GlyphMetricsFloat{};
        shapes[i] = OutlineGlyphShape{};
    }

    int faceIndex = 0;
    const std::string file = resolveFontFile(faceName != nullptr ? faceName : "", &faceIndex);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool haveFace = !file.empty() && FT_Init_FreeType(&library) == 0;
    // units_per_EM of 0 would divide by zero when the scale is computed, and a face that is not
    // scalable gives no outlines to decompose.
    if (haveFace &&
        (FT_New_Face(library, file.c_str(), faceIndex, &face) != 0 || face->units_per_EM == 0 || !FT_IS_SCALABLE(face)))
        haveFace = false;

    glyphs::Tessellator tessellator;
    const bool canTessellate = haveFace && tessellator.ready();

    // Zero shift and delta pass the font-unit coordinates unchanged to the callbacks, which do the
    // only scaling.
    const FT_Outline_Funcs callbacks = {
        Decomposer::moveTo, Decomposer::lineTo, Decomposer::conicTo, Decomposer::cubicTo, 0, 0};
    for (int i = 0; i < outlineGlyphCount; ++i) {
        // FT_LOAD_NO_SCALE keeps font units, which the decomposer's scale turns into em. A
        // character that fails to load or is not an outline keeps its empty shape.
        if (canTessellate &&
            FT_Load_Char(face, static_cast<FT_ULong>(outlineFirstChar + i), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) ==
                0 &&
            face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            Decomposer decomposer;
            decomposer.scale = 1.0 / face->units_per_EM;
            FT_Outline_Decompose(&face->glyph->outline, &callbacks, &decomposer);
            metrics[i] = glyphs::measure(decomposer.builder.contours, face->glyph->metrics.horiAdvance * decomposer.scale);
            tessellator.tessellate(decomposer.builder.contours, shapes[i]);
        }
    }

    // The face is released before the library that owns it.
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
    // True even when single characters failed; it reports only that a face and a tessellator were
    // available.
    return canTessellate;
}
