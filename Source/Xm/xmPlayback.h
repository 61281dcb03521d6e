// Internal to the XM playback code (replayer, effects, mixer, loader) and its tests: the
// channel and voice records, the player record that holds them, and the helpers the parts
// share. A player and everything in it belong to the one thread that renders with it.
#pragma once

#include <cstdint>

#include "Xm/Xm.h"

// --- Mixer -------------------------------------------------------------------------------

enum VoiceDirection : int32_t { kForward = 1, kBackward = 2 };

struct Voice {
    int32_t index;         // own slot in the voice table
    int32_t volume;        // final volume, 0..127 in normal use (more after C > 64)
    int32_t pan;           // 0 right .. 255 left
    uint32_t startOffset;  // frame the next start begins at (effect 9)
    const Sample* sample;  // null while idle
    int32_t leftTarget;    // gains, 0..255 scale
    int32_t rightTarget;
    int32_t positionInt;        // 32.32 frame position: integer part
    uint32_t positionFraction;  //                       fraction
    uint32_t stepFraction;      // 32.32 advance per output frame, always positive
    int32_t stepInt;
    int32_t direction;  // VoiceDirection
    int32_t lastLeft;   // targets the current ramp was set up for
    int32_t lastRight;
    int32_t rampLeft;  // current gain, 8.8 on the 0..255 scale
    int32_t rampRight;
    float rampLeftStep;  // gain change per frame during a ramp, in gain units (level / 255)
    float rampRightStep;
    int32_t rampFramesLeft;
};

inline constexpr int kVoiceCount = 256;
// Channel c plays on voice c or its partner c + 32.
inline constexpr int kPartnerDistance = 32;

// The instruction set of the mixer's loop for settled gains. Every kernel gives the same
// output bits (the same single-precision operations in the same order); initMixer picks
// the widest this processor runs, and tests hold the others to the scalar one.
enum class MixKernel : uint8_t { kScalar, kSse2, kAvx2, kAvx512 };
bool mixKernelRuns(MixKernel kernel);  // built in and supported by this processor
MixKernel widestMixKernel();

// Every voice idle, at its own slot, moving forward; the rate stays.
void silenceVoices(XmPlayer& player);

// Voice operations, applied by updateVoice in this order. startVoice returns the voice the
// channel uses from now on (the partner voice when the old note still sounds).
Voice* startVoice(XmPlayer& player, Voice* voice, const Sample* sample);
void setVoiceVolume(Voice* voice, int32_t volume);
void setVoicePan(Voice* voice, int32_t pan);
void setVoiceFrequency(const XmPlayer& player, Voice* voice, int32_t hertz);
void rewindVoice(Voice* voice);

// --- Replayer ----------------------------------------------------------------------------

enum UpdateFlag : uint8_t {
    kUpdateFrequency = 1,
    kUpdateVolume = 2,
    kUpdatePan = 4,
    kUpdateTrigger = 8,
    kUpdateRewind = 32,
    kUpdateLowFour = 15,
};

struct EnvelopeState {
    int32_t tick;
    int32_t point;
    int32_t value;   // 16.16
    int32_t output;  // 0..64 (panning: 32 = centre)
    int32_t step;    // 16.16 per tick
    uint8_t stopped;
};

struct Channel {
    uint8_t note;   // 0..95
    uint8_t flags;  // UpdateFlag bits
    Voice* voice;
    int32_t period;
    int32_t volume;       // 0..64 in normal use
    int32_t pan;          // 0..255
    int32_t volumeDelta;  // tremolo, tremor
    int32_t periodDelta;  // vibrato, arpeggio, auto-vibrato
    EnvelopeState volumeEnvelope;
    EnvelopeState panningEnvelope;
    int32_t fadeoutVolume;        // 0..65536
    int32_t autoVibratoPosition;  // 0..255
    int32_t autoVibratoSweep;
    uint8_t keyOff;
    uint8_t instrument;  // 0-based
    uint8_t realNote;
    int32_t notePeriod;  // period of the last note; tone-portamento target
    uint8_t previousEffect;
    int32_t sampleOffsetMemory;
    uint8_t portamentoDownMemory;
    uint8_t portamentoUpMemory;
    uint8_t extraFineDownMemory;
    uint8_t extraFineUpMemory;
    uint8_t volumeSlideMemory;
    uint8_t panSlideMemory;
    uint8_t retrigVolumeChange;
    uint8_t retrigInterval;
    int32_t tonePortamentoTarget;
    uint8_t tonePortamentoSpeed;
    int8_t vibratoPosition;  // -32..31
    uint8_t vibratoSpeed;
    uint8_t vibratoDepth;
    int8_t tremoloPosition;  // -32..31
    uint8_t tremoloSpeed;
    uint8_t tremoloDepth;
    uint8_t tremorCounter;
    uint8_t tremorOnTime;
    uint8_t tremorOffTime;
    int32_t patternLoopRow;
    int32_t patternLoopCount;
    uint8_t waveControl;  // low nibble vibrato waveform, high nibble tremolo waveform
    uint8_t fineVolumeMemory;
    uint8_t finePortamentoUpMemory;
    uint8_t finePortamentoDownMemory;
};

inline constexpr int kMaxChannels = 32;

// --- The player record ---------------------------------------------------------------------

struct XmPlayer {
    // Mixer: the voice table and the parameters of the output rate (initMixer).
    Voice voices[kVoiceCount];
    int32_t mixRate;
    int32_t rampSteps;
    float rampReciprocal;
    MixKernel mixKernel;
    // Replayer: the channel table, and the cells of the row being played, taken when the
    // row starts: a pattern loop (E6) moves the row in the middle of the row's processing,
    // but the row's remaining channels and its later ticks still play the cells they
    // started with.
    Channel channels[kMaxChannels];
    Cell rowCells[kMaxChannels];
};

Voice* voiceAt(XmPlayer& player, int index);      // 0..255
Channel* channelAt(XmPlayer& player, int index);  // 0..31

int32_t amigaPeriod(int32_t note, int32_t finetune);
// Note period of a real note by the song's frequency model.
int32_t notePeriodFor(const Song* song, int32_t realNote, int32_t finetune);
// Hz for period + delta by the song's frequency model (period + delta must not be 0).
int32_t frequencyFor(const Song* song, int32_t period, int32_t periodDelta);
void resetInstrument(Channel* channel, const Sample* sample);
// 16.16 value of a point's level.
int32_t envelopeLevel(uint16_t y);
// 16.16 change per tick from one envelope point to the next (0 for points at the same tick).
int32_t envelopeSlope(const EnvelopePoint& from, const EnvelopePoint& to);

// --- Effects (called by the replayer) ------------------------------------------------------

// State of one row's processing that the effect handlers share across channels.
struct RowContext {
    bool jumped;  // a B came earlier in this row
};

// What a channel held before the row's note changed it (for the note delay).
struct ChannelBeforeRow {
    int32_t period;
    int32_t volume;
    int32_t pan;
};

void volumeColumnRowStart(Channel* channel, uint8_t volume);
void volumeColumnTick(Channel* channel, uint8_t volume);
void effectRowStart(XmPlayer& player, Song* song, Channel* channel, const Cell& cell, Sample* sample,
                    const Instrument* instrument, const ChannelBeforeRow& before, RowContext& row);
void effectTick(Song* song, Channel* channel, const Cell& cell, const Sample* sample);
