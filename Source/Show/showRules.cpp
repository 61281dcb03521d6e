// The show's timing rules: rates, colours, band edges, credits and caption animation by time.
#include "Show/showRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

float rainEmissionRate(double t) {
    // Open intervals: at exactly 4 s the rate is 0, and at T = 5 it is 150 per second.
    if (kRainStart < t && t < kGrowthStart) return static_cast<float>(30.0 * t);
    if (kSmokeStart < t && t < kAshesStart) return static_cast<float>(3.0 * t);
    return 0.0f;
}

FireRule fireRule(double t) {
    FireRule rule;
    if (kFireStart < t && t < kSmokeStart) {
        rule.active = true;
        rule.emissionRate = static_cast<float>((t - kFireStart) * 10.0);
        // At T = 23.5 the rate is 15 and fmod gives 1.5, so the fire spreads.
        rule.spread = std::fmod(t, 2.0) > 1.0;
    }
    return rule;
}

SmokeRule smokeRule(double t) {
    SmokeRule rule;
    if (t > kSmokeStart) {
        rule.active = true;
        rule.color = {0.25f, 0.25f, 0.25f, 1.0f};
        rule.emissionRate = static_cast<float>(250.0 - 3.0 * t);
    }
    return rule;
}

std::optional<ColorRGBA> burningColor(double t, const ColorRGBA& unburnt) {
    if (!(t > kBurnStart)) return std::nullopt;
    // T = 45.5 gives w = 2.5 and k = 0.5, so a channel of 1.0 becomes 0.5 + 0.125 = 0.625.
    const double w = std::min(t - kBurnStart, 5.0);
    const double k = 1.0 - 0.2 * w;
    const auto blend = [&](float c) { return static_cast<float>(k * c + 0.05 * w); };
    return ColorRGBA{blend(unburnt.r), blend(unburnt.g), blend(unburnt.b), unburnt.a};
}

std::optional<double> openingBandEdge(double t) {
    if (!(t > 0.0)) return std::nullopt;
    // Before T = 1 the edge is negative, so the bands cover the screen; the edge reaches 0 near T
    // = 1.66 and holds at 0.78 from T = 4.
    const double w = std::min(t - 1.0, 3.0);
    return w * 0.3333333333333333 - 0.22;
}

std::optional<double> closingBandEdge(double t) {
    if (!(kClosingStart <= t && t < kShowEnd)) return std::nullopt;
    const double w = std::min(t - kClosingStart, 3.0);
    // T = 73.5 gives w = 1.5 and an edge of 0.5; from T = 75 the edge stays 0.
    return (3.0 - w) * 0.3333333333333333;
}

namespace {

const CreditWindow kCredits[] = {
    {kTitleCaption, kGroupCaption, "- meadow -", -0.3f},
    {kGroupCaption, kGraphicsCaption, "a -vane- production", -0.6f},
    {kGraphicsCaption, kMusicCaption, "gfx & code : wren", -0.6f},
    {kMusicCaption, std::numeric_limits<double>::infinity(), "music & code : tam", -0.65f},
};

}  // namespace

const CreditWindow* creditAt(double t) {
    for (const CreditWindow& window : kCredits) {
        // Both ends are inclusive, so at T = 15 the earlier window wins because it comes first in
        // the table.
        if (window.start <= t && t <= window.end) return &window;
    }
    return nullptr;
}

std::optional<GlyphPose> animatedGlyph(size_t length, size_t index, double p) {
    const double n = static_cast<double>(length);
    const double fullLength = n + 4.0;
    const double i = static_cast<double>(index);
    const bool vanishing = p > fullLength;
    const double q = vanishing ? p - fullLength : p;

    // While the line is being written, character i begins at phase i: with 10 characters at p =
    // 3.5, characters 0 to 3 are drawn, and character 3 is at half size.
    if (p < fullLength && i > q) return std::nullopt;
    // Once q exceeds n, character 0 is already empty, so the loop draws nothing.
    if (vanishing && q - n > i) return std::nullopt;

    double a = std::min(q - i, 1.0);
    // Vanishing shrinks the line from its last character back: with 10 characters at p = 16 (q =
    // 2), characters 8 and 9 have size 0 and character 7 is at full size.
    if (vanishing) a = std::clamp(n - i - q, 0.0, 1.0);
    const double angle = 70.0 - 70.0 * a + 15.0 * std::sin(p + 2.0 * i);
    return GlyphPose{a, angle};
}

Vec3 leafAttachPoint(const std::vector<Vec3>& stemPositions, const std::vector<Vec3>& leafPositions) {
    if (stemPositions.size() <= 712 || leafPositions.size() <= 10) return {};
    return stemPositions[712] - leafPositions[10];
}
