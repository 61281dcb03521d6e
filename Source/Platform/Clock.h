// The show's clock: wall time in milliseconds, read on the main thread.
#pragma once
#include <cstdint>

// Milliseconds of a monotonic wall clock since an arbitrary origin.
uint64_t millisecondsNow();

// millisecondsNow() × 0.001: double seconds with millisecond resolution.
double secondsNow();
