// Glyph contours flattened and tessellated into triangles, shared by the FreeType and the
// Windows font backends so that both hand the renderers the same kind of shape.
#include "Platform/glyphTessellation.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <deque>

#if !defined(GLAPIENTRY)
#define GLAPIENTRY APIENTRY
#endif

namespace glyphs {
namespace {

// Segments per curve. Glyphs are drawn some 30 pixels high, where 8 straight pieces
// per quadratic arc are indistinguishable from the curve.
constexpr int conicSteps = 8;
constexpr int cubicSteps = 12;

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

// GLU declares its callbacks as taking nothing; each is called with the arguments of its kind.
using TessCallback = void(GLAPIENTRY*)();
template <typename Function>
TessCallback asCallback(Function function) {
    return reinterpret_cast<TessCallback>(function);
}

GLUtesselator* asGlu(void* tessellator) { return static_cast<GLUtesselator*>(tessellator); }

}  // namespace

void ContourBuilder::add(const Point& p) {
    Contour& contour = contours.back();
    if (contour.empty() || contour.back() != p) contour.push_back(p);
    last = p;
}

void ContourBuilder::moveTo(const Point& to) {
    contours.emplace_back();
    add(to);
}

void ContourBuilder::lineTo(const Point& to) { add(to); }

void ContourBuilder::conicTo(const Point& control, const Point& to) {
    const Point p0 = last, p1 = control, p2 = to;
    for (int step = 1; step <= conicSteps; ++step) {
        const double t = double(step) / conicSteps, u = 1.0 - t;
        add({u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0], u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1],
             0.0});
    }
}

void ContourBuilder::cubicTo(const Point& control1, const Point& control2, const Point& to) {
    const Point p0 = last, p1 = control1, p2 = control2, p3 = to;
    for (int step = 1; step <= cubicSteps; ++step) {
        const double t = double(step) / cubicSteps, u = 1.0 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        add({a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0], a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1], 0.0});
    }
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

Tessellator::Tessellator() : tessellator(gluNewTess()) {
    if (tessellator == nullptr) return;
    GLUtesselator* glu = asGlu(tessellator);
    gluTessCallback(glu, GLU_TESS_BEGIN_DATA, asCallback(onBegin));
    gluTessCallback(glu, GLU_TESS_VERTEX_DATA, asCallback(onVertex));
    gluTessCallback(glu, GLU_TESS_ERROR, asCallback(onError));
    gluTessCallback(glu, GLU_TESS_COMBINE_DATA, asCallback(onCombine));
    // TrueType fills by the non-zero rule; a fixed normal makes every triangle
    // counter-clockwise seen from +z, so culling of back faces keeps them.
    gluTessProperty(glu, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    gluTessNormal(glu, 0.0, 0.0, 1.0);
}

Tessellator::~Tessellator() {
    if (tessellator != nullptr) gluDeleteTess(asGlu(tessellator));
}

void Tessellator::tessellate(std::vector<Contour>& contours, OutlineGlyphShape& shape) {
    GLUtesselator* glu = asGlu(tessellator);
    TessellationScratch scratch;
    scratch.shape = &shape;
    gluTessBeginPolygon(glu, &scratch);
    for (Contour& contour : contours) {
        if (contour.size() > 1 && contour.front() == contour.back()) contour.pop_back();  // contours close themselves
        if (contour.size() < 3) continue;
        gluTessBeginContour(glu);
        for (Point& point : contour) gluTessVertex(glu, point.data(), point.data());
        gluTessEndContour(glu);
    }
    gluTessEndPolygon(glu);
}

}  // namespace glyphs
