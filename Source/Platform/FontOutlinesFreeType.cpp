// The font backend outside Windows: fontconfig picks the face, FreeType gives its outlines,
// and GLU's tessellator turns the flattened contours into triangles, in em units.
#include "Platform/FontOutlines.h"

#include <GL/gl.h>
#include <GL/glu.h>
#if !defined(__EMSCRIPTEN__)
#include <fontconfig/fontconfig.h>
#endif
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <vector>

namespace {

using Point = std::array<GLdouble, 3>;
using Contour = std::vector<Point>;

// Segments per curve. Glyphs are drawn some 30 pixels high, where 8 straight pieces
// per quadratic arc are indistinguishable from the curve.
constexpr int conicSteps = 8;
constexpr int cubicSteps = 12;

#if defined(__EMSCRIPTEN__)
// The web page has no font configuration: it puts the face the Linux build resolves
// (Liberation Sans Bold, fontconfig's match for Arial) into the program's file system.
std::string resolveFontFile(const char* /*faceName*/, int* faceIndex) {
    *faceIndex = 0;
    return "/LiberationSans-Bold.ttf";
}
#else
std::string resolveFontFile(const char* faceName, int* faceIndex) {
    std::string path;
    if (FcInit() == FcFalse) return path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(faceName));
    if (pattern == nullptr) return path;
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match != nullptr) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
            path = reinterpret_cast<const char*>(file);
        if (FcPatternGetInteger(match, FC_INDEX, 0, faceIndex) != FcResultMatch) *faceIndex = 0;
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}
#endif

// Flattens an outline given in font units into closed contours in em units.
struct Flattener {
    double scale = 1.0;  // 1 / units per em
    std::vector<Contour> contours;
    Point last{};

    Point toEm(const FT_Vector* v) const { return {v->x * scale, v->y * scale, 0.0}; }
    void add(const Point& p) {
        Contour& contour = contours.back();
        if (contour.empty() || contour.back() != p) contour.push_back(p);
        last = p;
    }

    static int moveTo(const FT_Vector* to, void* user) {
        auto* self = static_cast<Flattener*>(user);
        self->contours.emplace_back();
        self->add(self->toEm(to));
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user) {
        auto* self = static_cast<Flattener*>(user);
        self->add(self->toEm(to));
        return 0;
    }
    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
        auto* self = static_cast<Flattener*>(user);
        const Point p0 = self->last, p1 = self->toEm(control), p2 = self->toEm(to);
        for (int step = 1; step <= conicSteps; ++step) {
            const double t = double(step) / conicSteps, u = 1.0 - t;
            self->add({u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0],
                       u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1], 0.0});
        }
        return 0;
    }
    static int cubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
        auto* self = static_cast<Flattener*>(user);
        const Point p0 = self->last, p1 = self->toEm(control1), p2 = self->toEm(control2), p3 = self->toEm(to);
        for (int step = 1; step <= cubicSteps; ++step) {
            const double t = double(step) / cubicSteps, u = 1.0 - t;
            const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
            self->add(
                {a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0], a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1], 0.0});
        }
        return 0;
    }
};

// The tessellator hands over the points it invents where contours cross; they must
// live until the polygon ends.
struct TessellationScratch {
    std::deque<Point> invented;
    OutlineGlyphShape* shape = nullptr;
};

void GLAPIENTRY onBegin(GLenum type, void* polygonData) {
    OutlineGlyphShape& shape = *static_cast<TessellationScratch*>(polygonData)->shape;
    shape.runs.push_back({type, static_cast<uint32_t>(shape.xyz.size() / 3), 0});
}
void GLAPIENTRY onVertex(void* vertex, void* polygonData) {
    OutlineGlyphShape& shape = *static_cast<TessellationScratch*>(polygonData)->shape;
    const auto* point = static_cast<const GLdouble*>(vertex);
    shape.xyz.insert(shape.xyz.end(), point, point + 3);
    ++shape.runs.back().count;
}
void GLAPIENTRY onError(GLenum) {}
void GLAPIENTRY onCombine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* polygonData) {
    auto* scratch = static_cast<TessellationScratch*>(polygonData);
    scratch->invented.push_back({coords[0], coords[1], coords[2]});
    *out = scratch->invented.back().data();
}

void tessellateGlyph(GLUtesselator* tessellator, std::vector<Contour>& contours, OutlineGlyphShape& shape) {
    TessellationScratch scratch;
    scratch.shape = &shape;
    gluTessBeginPolygon(tessellator, &scratch);
    for (Contour& contour : contours) {
        if (contour.size() > 1 && contour.front() == contour.back()) contour.pop_back();  // contours close themselves
        if (contour.size() < 3) continue;
        gluTessBeginContour(tessellator);
        for (Point& point : contour) gluTessVertex(tessellator, point.data(), point.data());
        gluTessEndContour(tessellator);
    }
    gluTessEndPolygon(tessellator);
}

GlyphMetricsFloat measure(const std::vector<Contour>& contours, double advance) {
    GlyphMetricsFloat m;
    m.gmfCellIncX = static_cast<float>(advance);
    bool any = false;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const Contour& contour : contours)
        for (const Point& p : contour) {
            if (!any) {
                minX = maxX = p[0];
                minY = maxY = p[1];
                any = true;
            }
            minX = std::min(minX, p[0]);
            maxX = std::max(maxX, p[0]);
            minY = std::min(minY, p[1]);
            maxY = std::max(maxY, p[1]);
        }
    if (any) {
        m.gmfBlackBoxX = static_cast<float>(maxX - minX);
        m.gmfBlackBoxY = static_cast<float>(maxY - minY);
        m.gmfGlyphOriginX = static_cast<float>(minX);
        m.gmfGlyphOriginY = static_cast<float>(maxY);
    }
    return m;
}

}  // namespace

bool tessellateOutlineGlyphs(const char* faceName, int32_t /*height*/, OutlineGlyphShape* shapes,
                             GlyphMetricsFloat* metrics) {
    for (int i = 0; i < outlineGlyphCount; ++i) {
        metrics[i] = GlyphMetricsFloat{};
        shapes[i] = OutlineGlyphShape{};
    }

    int faceIndex = 0;
    const std::string file = resolveFontFile(faceName != nullptr ? faceName : "", &faceIndex);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool haveFace = !file.empty() && FT_Init_FreeType(&library) == 0;
    if (haveFace &&
        (FT_New_Face(library, file.c_str(), faceIndex, &face) != 0 || face->units_per_EM == 0 || !FT_IS_SCALABLE(face)))
        haveFace = false;

    GLUtesselator* tessellator = haveFace ? gluNewTess() : nullptr;
    if (tessellator != nullptr) {
        gluTessCallback(tessellator, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(onBegin));
        gluTessCallback(tessellator, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(onVertex));
        gluTessCallback(tessellator, GLU_TESS_ERROR, reinterpret_cast<_GLUfuncptr>(onError));
        gluTessCallback(tessellator, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(onCombine));
        // TrueType fills by the non-zero rule; a fixed normal makes every triangle
        // counter-clockwise seen from +z, so culling of back faces keeps them.
        gluTessProperty(tessellator, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
        gluTessNormal(tessellator, 0.0, 0.0, 1.0);
    }

    const FT_Outline_Funcs callbacks = {
        Flattener::moveTo, Flattener::lineTo, Flattener::conicTo, Flattener::cubicTo, 0, 0};
    for (int i = 0; i < outlineGlyphCount; ++i) {
        if (tessellator != nullptr &&
            FT_Load_Char(face, static_cast<FT_ULong>(outlineFirstChar + i), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) ==
                0 &&
            face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            Flattener flattener;
            flattener.scale = 1.0 / face->units_per_EM;
            FT_Outline_Decompose(&face->glyph->outline, &callbacks, &flattener);
            metrics[i] = measure(flattener.contours, face->glyph->metrics.horiAdvance * flattener.scale);
            tessellateGlyph(tessellator, flattener.contours, shapes[i]);
        }
    }

    if (tessellator != nullptr) gluDeleteTess(tessellator);
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
    return tessellator != nullptr;
}
