// Placeholder until the mixer lands: silence.
#include "Xm/Xm.h"

namespace {
int32_t currentMixRate = 44100;
}

void initMixer(int32_t rate) { currentMixRate = rate; }
int32_t mixRate() { return currentMixRate; }
int32_t rampSteps() { return currentMixRate * 128 / 44100; }
void setTempo(Song* song, int32_t bpm) { song->bpm = bpm; }
void mixSpan(float*, int32_t) {}
