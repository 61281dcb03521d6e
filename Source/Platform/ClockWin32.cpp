// The clock over the multimedia timer, at its default period (the program never changes it).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>

#include "Platform/Clock.h"

uint64_t millisecondsNow() {
    // timeGetTime wraps after 49.7 days; counting the laps keeps the clock monotonic, so a
    // show running across a wrap still measures its frames right. Main thread only.
    static DWORD previous = timeGetTime();
    static uint64_t laps = 0;
    const DWORD now = timeGetTime();
    if (now < previous) ++laps;
    previous = now;
    return (laps << 32) | now;
}

double secondsNow() { return static_cast<double>(millisecondsNow()) * 0.001; }
