// The clock over the C++ steady clock (everywhere but Windows).
#include "Platform/Clock.h"

#include <chrono>

uint64_t millisecondsNow() {
    const auto sinceOrigin = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceOrigin).count());
}

double secondsNow() { return static_cast<double>(millisecondsNow()) * 0.001; }
