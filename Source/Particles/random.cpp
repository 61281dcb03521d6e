// The show's random sequences: the classic C runtime generator, so every platform and every
// run draws the same numbers from a sequence's start.
#include "Particles/ParticleSystem.h"

double RandomSequence::next01() {
    state = state * 214013u + 2531011u;
    const int drawn = static_cast<int>((state >> 16) & 0x7FFFu);
    // The float nearest 1/32767 keeps the top value just below 1.
    return static_cast<double>(drawn) * static_cast<double>(3.0518509e-05f);
}

float RandomSequence::range(float base, float width) { return static_cast<float>(base + next01() * width); }
