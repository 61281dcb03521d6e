// The show's timing rules as pure functions of demo time T (double seconds), so the
// frame drawing only applies them: emission rates, the fire's spread, the smoke and the
// burning colours, the letterbox band edges, the credits schedule and the per-character
// caption animation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Show/timeline.h"
#include "Shared/Types.h"

inline constexpr double kCaptionSpeed = 3.299999952316284;  // characters per second (3.3f widened)
inline constexpr float kCaptionY = 0.85f;                   // captions sit in the upper band

// Rain from the cloud (times in Demo/timeline.h): 30 T per second between the rain and
// the growth, 3 T between the smoke and the ashes (open intervals), else 0.
float rainEmissionRate(double t);

// Embers between the fire and the smoke (open interval): the rate (T - kFireStart) * 10,
// and in the second half of every two-second period the emitter's active points grow by
// kFireSpreadPerFrame each frame.
// Outside, nothing is set and the last values stay.
struct FireRule {
    bool active = false;
    float emissionRate = 0.0f;
    bool spread = false;
};
inline constexpr int32_t kFireSpreadPerFrame = 2;
FireRule fireRule(double t);

// After kSmokeStart the embers are grey smoke at 250 - 3 T per second.
struct SmokeRule {
    bool active = false;
    ColorRGBA color;
    float emissionRate = 0.0f;
};
SmokeRule smokeRule(double t);

// After kBurnStart the tree's colours blend from their unburnt values to grey 0.25 over
// five seconds and hold there; the alpha stays the unburnt one. Nothing before.
std::optional<ColorRGBA> burningColor(double t, const ColorRGBA& unburnt);

// Edge x of the black bands (they cover |y| >= x in normalised device coordinates).
// The opening pair: from T > 0, black until 1.66 s, open to 0.78 at 4 s.
std::optional<double> openingBandEdge(double t);
// The closing pair: from kClosingStart (edge 1) over 3 s to edge 0, until the end.
std::optional<double> closingBandEdge(double t);

// One credits line, shown while start <= T <= end.
struct CreditWindow {
    double start;  // seconds; the caption's local time is T - start
    double end;    // seconds; infinity for the last line
    const char* text;
    float x;  // left edge, normalised device coordinates
};
// The first window containing T (a boundary belongs to the earlier line), or null.
const CreditWindow* creditAt(double t);

// Character `index` of a caption of `length` bytes at animation phase p (local time x
// speed): a is its size (0..1), angle its tilt in degrees. Empty when the drawing loop
// stops at this character (not yet written, or the whole line has vanished); the
// loop draws characters 0, 1, ... until the first empty result. Characters at a = 0
// are still drawn (invisibly) so that the line never shifts.
struct GlyphPose {
    double a;
    double angle;
};
std::optional<GlyphPose> animatedGlyph(size_t length, size_t index, double p);

// Where the falling leaf hangs: stem position 712 minus leaf position 10, so that the
// leaf's own vertex 10 sits on the stem. (0, 0, 0) when a model is too small (a model
// that failed to load).
Vec3 leafAttachPoint(const std::vector<Vec3>& stemPositions, const std::vector<Vec3>& leafPositions);
