#include "Particles/ParticleSystem.h"

namespace {

// The classic C runtime generator, kept here so that every platform draws the same
// sequence as the original show.
uint32_t generatorState = 1;

int nextRandom() {
    generatorState = generatorState * 214013u + 2531011u;
    return static_cast<int>((generatorState >> 16) & 0x7FFFu);
}

}  // namespace

double rand01() {
    // The float nearest 1/32767 keeps the top value just below 1.
    return static_cast<double>(nextRandom()) * static_cast<double>(3.0518509e-05f);
}

float randRange(float base, float width) { return static_cast<float>(base + rand01() * width); }

void resetRandomSequenceForTests() { generatorState = 1; }
