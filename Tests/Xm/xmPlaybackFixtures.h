// Small in-memory songs, instruments and samples for the playback tests. Records are
// calloc'd like the loader's, and released by the fixture's destructor.
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Xm/Xm.h"
#include "Xm/xmPlayback.h"

// A sample of the given frames; the buffer has the loader's 8 spare frames and its guard
// frame after the loop end.
inline Sample* makeSample(std::initializer_list<int16_t> frames, uint8_t loopMode = kLoopNone, uint32_t loopStart = 0,
                          uint32_t loopLength = 0) {
    Sample* sample = static_cast<Sample*>(std::calloc(1, sizeof(Sample)));
    sample->length = uint32_t(frames.size());
    sample->data = static_cast<int16_t*>(std::calloc(frames.size() + 8, sizeof(int16_t)));
    std::memcpy(sample->data, frames.begin(), frames.size() * sizeof(int16_t));
    sample->bits = 16;
    sample->volume = 64;
    sample->pan = 128;
    sample->loopMode = loopMode;
    if (loopMode == kLoopNone) {
        sample->loopStart = 0;
        sample->loopLength = sample->length;
    } else {
        sample->loopStart = loopStart;
        sample->loopLength = loopLength;
        const uint32_t end = loopStart + loopLength;
        sample->data[end] = loopMode == kLoopPingPong ? sample->data[end - 1] : sample->data[loopStart];
    }
    return sample;
}

inline Sample* makeConstantSample(uint32_t frames, int16_t value, uint8_t loopMode = kLoopForward) {
    Sample* sample = makeSample({0}, loopMode, 0, 1);
    std::free(sample->data);
    sample->data = static_cast<int16_t*>(std::calloc(frames + 8, sizeof(int16_t)));
    for (uint32_t i = 0; i <= frames; ++i) sample->data[i] = value;
    sample->length = frames;
    sample->loopStart = 0;
    sample->loopLength = frames;
    return sample;
}

inline void freeSample(Sample* sample) {
    if (sample == nullptr || sample == &emptySample) return;
    std::free(sample->data);
    std::free(sample);
}

// A voice that plays `sample` at exactly one frame per output frame with settled gains,
// so that every output frame is a sample frame times the gain.
inline Voice* settledVoice(int index, const Sample* sample, int32_t volume, int32_t pan) {
    Voice* voice = voiceAt(index);
    voice->sample = sample;
    voice->direction = kForward;
    setVoicePan(voice, pan);
    setVoiceVolume(voice, volume);
    setVoiceFrequency(voice, mixRate());
    voice->rampLeft = voice->leftTarget * 256;
    voice->rampRight = voice->rightTarget * 256;
    voice->lastLeft = voice->leftTarget;
    voice->lastRight = voice->rightTarget;
    voice->rampFramesLeft = 0;
    return voice;
}

// The left channel of an interleaved buffer.
inline std::vector<float> leftOf(const std::vector<float>& mix) {
    std::vector<float> left;
    for (size_t i = 0; i < mix.size(); i += 2) left.push_back(mix[i]);
    return left;
}
