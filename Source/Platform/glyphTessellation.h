// What both font backends share once they have a glyph's outline: its contours flattened
// into straight pieces in em units, the tight box and advance as metrics, and GLU's
// tessellator turning the contours into counter-clockwise triangles. Internal to Platform.
// Main thread; no GL context needed.
#pragma once
#include <array>
#include <vector>

#include "Platform/FontOutlines.h"

namespace glyphs {

using Point = std::array<double, 3>;  // x, y, 0 in em units, y up
using Contour = std::vector<Point>;

// Builds closed contours from the outline's segments (points in em units): each moveTo
// starts a contour, curves are cut into straight pieces, repeated points are dropped.
struct ContourBuilder {
    std::vector<Contour> contours;
    Point last{};

    void moveTo(const Point& to);
    void lineTo(const Point& to);
    void conicTo(const Point& control, const Point& to);  // quadratic Bézier
    void cubicTo(const Point& control1, const Point& control2, const Point& to);

private:
    void add(const Point& p);
};

// The black box and origin from the contours' points; `advance` in em units.
GlyphMetricsFloat measure(const std::vector<Contour>& contours, double advance);

// One tessellator for a run of glyphs. Filled by the non-zero rule, as TrueType fills.
class Tessellator {
public:
    Tessellator();
    ~Tessellator();
    Tessellator(const Tessellator&) = delete;
    Tessellator& operator=(const Tessellator&) = delete;

    bool ready() const { return tessellator != nullptr; }
    // Appends the contours' triangles to `shape` (drops a repeated closing point, skips
    // contours of fewer than three points).
    void tessellate(std::vector<Contour>& contours, OutlineGlyphShape& shape);

private:
    void* tessellator = nullptr;  // GLUtesselator
};

}  // namespace glyphs
