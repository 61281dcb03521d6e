// The heard clock's arithmetic: readings in, a smooth, monotone show time out.
#include "Sound/heardClock.h"

#include <algorithm>

void HeardClock::restart(double start, double wall) {
    value = start;
    valueWall = wall;
    haveReading = false;
    heard = limit = start;
    readingWall = wall;
    heldSince = wall;
    startTime = start;
    startWall = wall;
}

void HeardClock::observe(double heardNow, double limitNow, double wall) {
    haveReading = true;
    heard = heardNow;
    limit = std::max(limitNow, heardNow);
    // A reading taken while held counts from the release, like the time before it.
    readingWall = isHeld ? heldSince : wall;
}

void HeardClock::hold(bool hold, double wall) {
    if (hold == isHeld) return;
    if (hold) {
        value = at(wall);
        heldSince = wall;
        isHeld = true;
        return;
    }
    isHeld = false;
    const double heldFor = std::max(wall - heldSince, 0.0);
    readingWall += heldFor;
    startWall += heldFor;
    valueWall = wall;
}

double HeardClock::at(double wall) {
    if (isHeld) return value;
    const double step = std::max(wall - valueWall, 0.0);
    valueWall = std::max(wall, valueWall);
    if (!haveReading) return value;
    // Where the device says the listener is now.
    const double target = std::min(heard + std::max(valueWall - readingWall, 0.0), limit);
    const double free = value + step;
    const double behind = target - free;
    const double correction = behind * std::min(step / kConvergeSeconds, 1.0);
    const double catchUp = behind < kQuickCatchUpSeconds ? kQuickCatchUp : kFarCatchUp;
    const double next = free + std::clamp(correction, -step, step * catchUp);
    const double realTime = startTime + std::max(valueWall - startWall, 0.0) * (1.0 + kMostDeviceLead);
    // Never beyond what the device has been given or a listener could have heard, never back.
    value = std::max(std::min({next, limit, realTime}), value);
    return value;
}
