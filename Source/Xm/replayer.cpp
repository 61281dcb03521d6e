// The replayer: walks the order table and the patterns, triggers notes, runs envelopes,
// fadeout and auto-vibrato, hands cells to the effect handlers and pushes each channel's
// volume, pan and pitch to its mixer voice after every tick.
#include <cassert>
#include <cmath>
#include <cstring>

#include "Xm/xmPlayback.h"

namespace {

// Clamps the song's channel count to 0..kMaxChannels, so a count of -3 gives 0 and no channel
// loops run.
int32_t channelsOf(const Song* song) {
    const int32_t count = song->channelCount;
    return count < 0 ? 0 : (count > kMaxChannels ? kMaxChannels : count);
}

// Maps an order position to its pattern, or null when there are no patterns, the position is
// outside 0..255, or the order entry names a slot at or past patternSlots.
const Pattern* patternAt(const Song* song, int32_t orderPosition) {
    if (song->patterns == nullptr || orderPosition < 0 || orderPosition > 255) return nullptr;
    const uint32_t number = song->orderTable[orderPosition];
    if (number >= uint32_t(song->patternSlots)) return nullptr;
    return &song->patterns[number];
}

// An order whose pattern cannot be found counts as zero rows, so songTick moves on to the next
// order right after one row.
int32_t rowsAt(const Song* song, int32_t orderPosition) {
    const Pattern* pattern = patternAt(song, orderPosition);
    return pattern == nullptr ? 0 : pattern->rows;
}

// Rows outside the pattern (a break past its end) read as empty.
void takeRowCells(XmPlayer& player, const Song* song) {
    // The row buffer is cleared first, so every early return below leaves an all-empty row.
    Cell* rowCells = player.rowCells;
    std::memset(rowCells, 0, sizeof player.rowCells);
    const Pattern* pattern = patternAt(song, song->orderPosition);
    if (pattern == nullptr || pattern->cells == nullptr) return;
    if (song->row < 0 || song->row >= pattern->rows) return;
    // Cells are stored row by row, channelCount cells per row, so row 3 of a 4-channel pattern
    // starts at cell 12; only up to kMaxChannels cells are copied.
    const int32_t channels = song->channelCount < 0 ? 0 : song->channelCount;
    std::memcpy(rowCells, pattern->cells + size_t(song->row) * size_t(channels),
                size_t(channelsOf(song)) * sizeof(Cell));
}

// An instrument index at or past instrumentCount falls back to the shared empty instrument.
const Instrument* instrumentOf(const Song* song, const Channel& channel) {
    if (song->instruments == nullptr || channel.instrument >= song->instrumentCount) return &emptyInstrument;
    return &song->instruments[channel.instrument];
}

// The keymap picks one of 16 sample slots per note (0..95); notes past that, slots of 16 or more,
// or empty slots give the shared empty sample.
Sample* sampleOf(const Instrument* instrument, const Channel& channel) {
    if (instrument == &emptyInstrument || channel.note >= 96) return &emptySample;
    const uint8_t slot = instrument->keymap[channel.note];
    if (slot >= 16 || instrument->samples[slot] == nullptr) return &emptySample;
    return instrument->samples[slot];
}

// Gathers one envelope's points, point count and type, sustain and loop indexes so that volume and
// panning envelopes share one stepping routine.
struct EnvelopeShape {
    const EnvelopePoint* points;
    int32_t count;
    uint8_t type;
    uint8_t sustain;
    uint8_t loopStart;
    uint8_t loopEnd;
};

EnvelopeShape volumeShape(const Instrument* instrument) {
    // At most 12 points are used, whatever count the instrument gives.
    const int32_t count = instrument->volumePoints > 12 ? 12 : instrument->volumePoints;
    return {instrument->volumeEnvelope,  count,
            instrument->volumeType,      instrument->volumeSustain,
            instrument->volumeLoopStart, instrument->volumeLoopEnd};
}

EnvelopeShape panningShape(const Instrument* instrument) {
    const int32_t count = instrument->panningPoints > 12 ? 12 : instrument->panningPoints;
    return {instrument->panningEnvelope,  count,
            instrument->panningType,      instrument->panningSustain,
            instrument->panningLoopStart, instrument->panningLoopEnd};
}

// Value is 16.16 fixed point: on reaching a point's x it restarts at that point's y with the slope
// to the next point, and between points it adds that slope once per tick.
void stepEnvelope(const EnvelopeShape& shape, EnvelopeState& state, const Channel& channel, uint8_t& flags,
                  uint8_t updateFlag) {
    // With no points left (or none at all) only the output and tick move on.
    if (state.point < shape.count) {
        if (state.tick != shape.points[state.point].x) {
            // Points outside 0..64 (a hostile module) may run the value out of range:
            // it wraps instead of overflowing.
            state.value = int32_t(uint32_t(state.value) + uint32_t(state.step));
        } else {
            // Type bit 4 enables the loop: on reaching the loop end point, both the point and the
            // tick jump back to the loop start, which is then handled as the current point.
            if ((shape.type & 4) && state.point == shape.loopEnd && shape.loopStart < shape.count) {
                state.point = shape.loopStart;
                state.tick = shape.points[shape.loopStart].x;
            }
            const EnvelopePoint& here = shape.points[state.point];
            // The last point holds its y for good: stopped makes stepEnvelopes skip this envelope
            // from then on.
            if (state.point == shape.count - 1) {
                state.output = here.y;
                state.stopped = 1;
                flags |= updateFlag;
                return;
            }
            // Type bit 2 holds at the sustain point until key off; because this returns before the
            // tick moves, the same point is met again every tick.
            if ((shape.type & 2) && state.point == shape.sustain && channel.keyOff == 0) {
                state.output = here.y;  // holds: the tick does not advance
                flags |= updateFlag;
                return;
            }
            state.step = envelopeSlope(here, shape.points[state.point + 1]);
            state.value = envelopeLevel(here.y);
            state.point += 1;
        }
    }
    state.output = state.value >> 16;
    state.tick += 1;
    flags |= updateFlag;
}

// Type bit 1 enables each envelope; a stopped envelope keeps its last output.
void stepEnvelopes(Channel& channel, const Instrument* instrument, bool rowStart) {
    const EnvelopeShape volume = volumeShape(instrument);
    if (volume.type & 1) {
        if (!channel.volumeEnvelope.stopped)
            stepEnvelope(volume, channel.volumeEnvelope, channel, channel.flags, kUpdateVolume);
    } else if (rowStart && channel.keyOff) {
        // The output stays 0 until resetInstrument sets it back to 64.
        channel.volumeEnvelope.output = 0;  // a key off without an envelope silences at once
    }
    const EnvelopeShape panning = panningShape(instrument);
    if ((panning.type & 1) && !channel.panningEnvelope.stopped)
        stepEnvelope(panning, channel.panningEnvelope, channel, channel.flags, kUpdatePan);
}

// Fadeout volume starts at 65536 and only falls after key off; a fadeout of 1024 silences the
// channel in 64 ticks.
void fadeOut(Channel& channel, const Instrument* instrument) {
    if (!channel.keyOff) return;
    channel.fadeoutVolume -= instrument->fadeout;
    if (channel.fadeoutVolume < 0) channel.fadeoutVolume = 0;
    channel.flags |= kUpdateVolume;
}

void autoVibrato(Channel& channel, const Instrument* instrument) {
    const int32_t p = channel.autoVibratoPosition;
    int32_t v = 0;
    // Position runs 0..255. For type 1 positions below 128 give 64, the rest -64; for type 2
    // position 0 gives 0 and 64 gives -32.
    switch (instrument->vibratoType) {
    case 0: v = int32_t(std::sin(double(p) * double(0.024543688f)) * 64.0); break;
    case 1: v = p < 128 ? 64 : -64; break;
    case 2: v = (128 - ((p + 128) % 256)) >> 1; break;
    case 3: v = (128 - ((384 - p) % 256)) >> 1; break;
    default: break;  // not a waveform of the format: no vibrato
    }
    int32_t d = instrument->vibratoDepth * v;
    // The sweep scales depth in over vibratoSweep ticks: depth 8, v 64, sweep 4 and a count of 1
    // give 512 * 1 / 4 = 128, then 128 >> 6 = 2 period units. The count is read before it grows,
    // so the first tick adds nothing.
    if (instrument->vibratoSweep != 0) d = channel.autoVibratoSweep * d / instrument->vibratoSweep;
    channel.periodDelta += d >> 6;
    channel.autoVibratoSweep += 1;
    if (channel.autoVibratoSweep > instrument->vibratoSweep) channel.autoVibratoSweep = instrument->vibratoSweep;
    channel.autoVibratoPosition += instrument->vibratoRate;
    // Position wraps into 0..255: at 250 with rate 20 it becomes 14.
    if (channel.autoVibratoPosition > 255) channel.autoVibratoPosition -= 256;
    channel.flags |= kUpdateFrequency;
}

void updateVoice(XmPlayer& player, Channel& channel, const Sample* sample, const Song* song) {
    // A song ticked without resetSongPlayback has no voices attached yet.
    if (channel.voice == nullptr) channel.voice = voiceAt(player, int(&channel - player.channels));
    // A summed period of zero clears the frequency update, so the voice keeps its last pitch.
    if (channel.period + channel.periodDelta == 0) channel.flags &= uint8_t(~kUpdateFrequency);
    // startVoice returns the voice the note plays on, which replaces the channel's voice.
    if (channel.flags & kUpdateTrigger) channel.voice = startVoice(player, channel.voice, sample);
    Voice* voice = channel.voice;
    if (channel.flags & kUpdateVolume) {
        // Full levels (volume 64, envelope 64, fadeout 65536, global 64) multiply to 255 * 2^34,
        // and dividing by 2^35 gives 127, the loudest voice volume.
        const int64_t product = int64_t(channel.volume + channel.volumeDelta) * channel.volumeEnvelope.output *
            channel.fadeoutVolume * song->globalVolume * 255;
        setVoiceVolume(voice, int32_t(product / (int64_t(1) << 35)));
    }
    if (channel.flags & kUpdatePan) {
        const int32_t distance = channel.pan - 128 < 0 ? 128 - channel.pan : channel.pan - 128;
        // The envelope swings pan less near the edges: at pan 128 the factor is 4, so an envelope
        // output of 64 adds 128 and clamps to 255; at pan 0 or 255 the factor is 0.
        int32_t pan = channel.pan + ((128 - distance) / 32) * (channel.panningEnvelope.output - 32);
        pan = pan < 0 ? 0 : (pan > 255 ? 255 : pan);
        setVoicePan(voice, pan);
    }
    if (channel.flags & kUpdateFrequency)
        setVoiceFrequency(player, voice, frequencyFor(song, channel.period, channel.periodDelta));
    if (channel.flags & kUpdateRewind) rewindVoice(voice);
}

void processRow(XmPlayer& player, Song* song) {
    // Cleared so that only this row's effects can request a jump; songTick reads -1 as "no jump".
    song->nextRow = -1;
    song->nextOrder = -1;
    takeRowCells(player, song);
    RowContext row{false};
    for (int32_t c = 0; c < channelsOf(song); ++c) {
        Channel& channel = player.channels[c];
        const Cell cell = player.rowCells[c];
        // A tone portamento row takes neither the cell's instrument nor its note for the channel,
        // and below it only sets the target period.
        const bool portamentoRow =
            cell.effect == kEffectTonePortamento || cell.effect == kEffectTonePortamentoVolumeSlide;
        if (cell.instrument != 0 && !portamentoRow) channel.instrument = uint8_t(cell.instrument - 1);
        // Cells store notes from 1; 0 means no note and 255 means key off.
        if (cell.note != 0 && cell.note != 255 && !portamentoRow) channel.note = uint8_t(cell.note - 1);

        const Instrument* instrument = instrumentOf(song, channel);
        Sample* sample = sampleOf(instrument, channel);
        // Captures period, volume and pan as they stood before this row for the effect handlers.
        const ChannelBeforeRow before{channel.period, channel.volume, channel.pan};

        // When a tremolo ends, last tick's offset is folded into the volume; volumeDelta still
        // holds it because it is cleared only after this.
        if (channel.previousEffect == kEffectTremolo && cell.effect != kEffectTremolo)
            channel.volume += channel.volumeDelta;
        channel.previousEffect = cell.effect;
        channel.volumeDelta = 0;
        channel.flags = 0;

        if (cell.note != 0 && cell.note != 255) {
            // The real note adds the sample's relative note, so cell note 49 with relative note
            // -12 gives 36.
            channel.realNote = uint8_t(cell.note + sample->relativeNote - 1);
            channel.notePeriod = notePeriodFor(song, channel.realNote, sample->finetune);
            if (!portamentoRow) channel.period = channel.notePeriod;
            // A note replaces the flags with a trigger; the frequency and volume updates are added
            // after.
            channel.flags = kUpdateTrigger;
        }
        channel.periodDelta = 0;
        channel.flags |= kUpdateFrequency | kUpdateVolume;
        // Instrument reset comes before the volume column, so a column volume overrides the
        // sample's default volume.
        if (cell.instrument != 0) resetInstrument(&channel, sample);
        if (cell.volume != 0) volumeColumnRowStart(&channel, cell.volume);
        // Key off is set before the envelopes step, so it releases a sustain on this very row.
        if (cell.note == 255 || cell.effect == kEffectKeyOff) channel.keyOff = 1;
        stepEnvelopes(channel, instrument, true);
        fadeOut(channel, instrument);
        effectRowStart(player, song, &channel, cell, sample, instrument, before, row);
        autoVibrato(channel, instrument);
        updateVoice(player, channel, sample, song);
    }
}

void processTick(XmPlayer& player, Song* song) {
    for (int32_t c = 0; c < channelsOf(song); ++c) {
        Channel& channel = player.channels[c];
        const Cell& cell = player.rowCells[c];
        const Instrument* instrument = instrumentOf(song, channel);
        const Sample* sample = sampleOf(instrument, channel);
        channel.volumeDelta = 0;
        channel.periodDelta = 0;
        channel.flags = 0;
        stepEnvelopes(channel, instrument, false);
        fadeOut(channel, instrument);
        // On later ticks only volume column values of 0x60 and up act.
        if (cell.volume >= 0x60) volumeColumnTick(&channel, cell.volume);
        effectTick(song, &channel, cell, sample);
        autoVibrato(channel, instrument);
        updateVoice(player, channel, sample, song);
    }
}

}  // namespace

// Shifts a point's y into the 16.16 form stepEnvelope uses.
int32_t envelopeLevel(uint16_t y) { return int32_t(uint32_t(y) << 16); }

// Slope per tick in 16.16: from (0,64) to (10,0) gives -64 * 65536 / 10 = -419430; two points at
// the same x give 0.
int32_t envelopeSlope(const EnvelopePoint& from, const EnvelopePoint& to) {
    const int32_t width = int32_t(to.x) - int32_t(from.x);
    if (width == 0) return 0;
    return int32_t((int64_t(int32_t(to.y) - int32_t(from.y)) * 65536) / width);
}

Channel* channelAt(XmPlayer& player, int index) {
    // Only checked in builds with asserts on.
    assert(index >= 0 && index < kMaxChannels);
    return &player.channels[index];
}

int32_t amigaPeriod(int32_t note, int32_t finetune) {
    const double twelfth = double(1.0f / 12.0f);
    auto periodOf = [&](int32_t semitones) { return int32_t(std::exp2(double(semitones) * twelfth) * 13.375); };
    int32_t period = periodOf(132 - note);
    // A negative finetune moves the period toward the next lower note's larger period, by
    // finetune/128 of the gap; for note 0 a negative finetune goes through the second branch
    // instead.
    if (finetune < 0 && note != 0) {
        const int32_t lower = periodOf(133 - note);
        period -= (-finetune * (period - lower)) / 128;
    } else {
        const int32_t higher = periodOf(131 - note);
        period -= ((period - higher) * finetune) / 128;
    }
    return period;
}

int32_t notePeriodFor(const Song* song, int32_t realNote, int32_t finetune) {
    // With bit 0 of the song flags set, the period falls 64 per note: real note 48 with finetune 0
    // gives 4608.
    if (song->flags & 1) return 7680 - realNote * 64 - finetune / 2;
    return amigaPeriod(realNote, finetune);
}

int32_t frequencyFor(const Song* song, int32_t period, int32_t periodDelta) {
    if (song->flags & 1) {
        // Every 768 period units double or halve the pitch; period 4608 with no delta gives
        // exactly 8363.
        const double hertz = 8363.0 * std::exp2(double(4608 - period + periodDelta) / 768.0);
        // Periods driven far out of range by unbounded slides still give a valid pitch.
        return hertz >= 2147483647.0 ? 2147483647 : int32_t(hertz);
    }
    const int32_t divisor = period + periodDelta;
    // A zero divisor gives frequency 0.
    return divisor == 0 ? 0 : 14317056 / divisor;
}

void resetInstrument(Channel* channel, const Sample* sample) {
    channel->volume = sample->volume;
    channel->pan = sample->pan;
    channel->volumeEnvelope = EnvelopeState{0, 0, 0, 64, 0, 0};
    channel->panningEnvelope = EnvelopeState{0, 0, 0, 32, 0, 0};
    channel->keyOff = 0;
    channel->fadeoutVolume = 65536;
    channel->autoVibratoPosition = 0;
    channel->autoVibratoSweep = 0;
    // A wave control nibble of 4 or more leaves that vibrato or tremolo position running across
    // notes.
    if ((channel->waveControl & 0x0F) < 4) channel->vibratoPosition = 0;
    if ((channel->waveControl >> 4) < 4) channel->tremoloPosition = 0;
    channel->tremorCounter = 0;
    channel->flags |= kUpdateVolume | kUpdatePan;
}

void resetSongPlayback(XmPlayer& player, Song* song) {
    song->globalVolume = song->defaultGlobalVolume;
    song->nextRow = -1;
    song->nextOrder = -1;
    song->speed = song->defaultTempo;
    song->row = 0;
    song->orderPosition = 0;
    song->samplesToTick = 0;
    song->tick = 0;
    song->patternDelay = 0;
    // Tempo is set only after the counters are reset.
    setTempo(player, song, song->defaultBpm);
    // Voices past this song's channels, and the partners earlier notes moved to, may
    // still hold another song's samples, which that song's free has released.
    silenceVoices(player);
    // Cleared so the first tick after a reset does not replay the previous song's row effects.
    std::memset(player.rowCells, 0, sizeof player.rowCells);
    for (int32_t c = 0; c < channelsOf(song); ++c) {
        // Each channel starts fresh and is tied to the voice with its own index.
        player.channels[c] = Channel{};
        player.channels[c].voice = voiceAt(player, c);
    }
}

void songTick(XmPlayer& player, Song* song) {
    if (song->tick == 0) {
        // Jumps requested on the last row take effect only here, at the start of the next row.
        if (song->nextOrder >= 0) song->orderPosition = song->nextOrder;
        if (song->nextRow >= 0) song->row = song->nextRow;
        processRow(player, song);
        if (song->nextRow == -1) {
            song->nextRow = song->row + 1;
            // With 64 rows, row 63 gives next row 64, which is past the end, so play moves on to
            // row 0 of the next order.
            if (song->nextRow >= rowsAt(song, song->orderPosition)) {
                int32_t next = song->orderPosition + 1;
                // With a song length of 10, leaving order 9 goes to the restart position.
                if (next >= song->songLength) {
                    next = song->restartPosition;
                    // A restart position outside the song is outside the format: start over.
                    if (next < 0 || next >= song->songLength) next = 0;
                }
                song->nextOrder = next;
                song->nextRow = 0;
            }
        }
    } else {
        processTick(player, song);
    }
    song->tick += 1;
    // A row lasts speed plus pattern delay ticks, so speed 6 with a delay of 2 gives 8 ticks, and
    // the delay is then cleared.
    if (song->tick >= song->speed + song->patternDelay) {
        song->patternDelay = 0;
        song->tick = 0;
    }
}
