// A fixed step of the show: frames per second as a fraction, and the demo time of each
// frame. Plain arithmetic, usable anywhere.
#pragma once
#include <cstdint>

// Frames per second as a fraction, num / den (60000 / 1001 for 59.94): the fixed step is
// den / num seconds. Both whole and positive.
struct FrameRate {
    int64_t num = 60;
    int64_t den = 1;
    bool operator==(const FrameRate&) const = default;
};

// Frame k of a fixed-step run shows demo time k * den / num, computed from k alone (no
// sum of steps), so the frame times never drift over any length.
inline double frameTime(const FrameRate& rate, int64_t k) {
    return static_cast<double>(k * rate.den) / static_cast<double>(rate.num);
}
inline double frameStep(const FrameRate& rate) { return static_cast<double>(rate.den) / static_cast<double>(rate.num); }
