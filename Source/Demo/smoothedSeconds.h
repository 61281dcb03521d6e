// A time measured once a frame (how long a frame takes to reach the screen, the time between
// frames), smoothed over about the last 16 frames; one frame over kLongest counts as kLongest,
// a hiccup rather than the pace. Seconds; owned and called by the thread that draws.
#pragma once

#include <algorithm>

class SmoothedSeconds {
public:
    explicit SmoothedSeconds(double initial = 0.0) : smoothed(initial) {}
    double seconds() const { return smoothed; }
    void note(double measured) { smoothed += (std::clamp(measured, 0.0, kLongest) - smoothed) * kWeight; }

private:
    static constexpr double kLongest = 0.1;
    static constexpr double kWeight = 1.0 / 16.0;
    double smoothed;
};
