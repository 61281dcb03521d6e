// The pattern effects and the volume column: tick-0 actions from the row's processing
// and the actions of the row's later ticks.
#include <cmath>

#include "Xm/xmPlayback.h"

namespace {

// The high nibble of a parameter byte is x in the pattern's xy notation. For 0xA3 it is 10, and
// the low nibble below gives 3.
int32_t highNibble(uint8_t value) { return value >> 4; }
int32_t lowNibble(uint8_t value) { return value & 15; }

// Effect memory: a zero parameter keeps the last nonzero value, so a command such as 1xx given 00
// repeats the previous speed.
void remember(uint8_t& memory, uint8_t value) {
    if (value != 0) memory = value;
}

int32_t clampVolume(int32_t volume) { return volume < 0 ? 0 : (volume > 64 ? 64 : volume); }

// Waveform value 0..255 at a position -32..31 shared by vibrato and tremolo.
int32_t waveValue(int32_t waveform, int32_t position) {
    // Only the low two bits choose the waveform. Waveform 0 is the absolute sine scaled to 0..256,
    // 1 is a ramp, and 2 and 3 give a constant 255. On the ramp, position 4 gives 32, and position
    // -4 gives 255 - (-32 & 255) = 31.
    switch (waveform & 3) {
    case 0: return int32_t(std::fabs(std::sin(double(2 * position) * double(0.049087375f)) * 256.0));
    case 1: return position >= 0 ? (position * 8) & 255 : 255 - ((position * 8) & 255);
    default: return 255;
    }
}

// Wraps a position that passes 31 back by 64, so 30 plus speed 5 becomes -29. Speeds come from
// nibbles (at most 15), so the result stays within -32..31.
int8_t advancePosition(int32_t position, int32_t speed) {
    position += speed;
    if (position > 31) position -= 64;
    return int8_t(position);
}

// The delta is depth times wave, shifted right by 5 with its low two bits cleared. Depth 8 with
// wave 255 gives 2040 >> 5 = 63, then 60. The positive half of the cycle lowers the period (a
// higher pitch). Row start passes advance false, so tick 0 applies the current position without
// moving it.
void vibrato(Channel& channel, bool advance) {
    const int32_t p = channel.vibratoPosition;
    const int32_t delta = ((channel.vibratoDepth * waveValue(channel.waveControl & 15, p)) >> 5) & ~3;
    channel.periodDelta = p >= 0 ? -delta : delta;
    channel.flags |= kUpdateFrequency;
    if (advance) channel.vibratoPosition = advancePosition(p, channel.vibratoSpeed);
}

// The delta is depth times wave, shifted right by 6. It is clamped so that volume plus delta stays
// within 0..64. For example, depth 8 and wave 255 give 31, and at volume 50 the positive half adds
// only 14.
void tremolo(Channel& channel) {
    const int32_t p = channel.tremoloPosition;
    int32_t waveform = channel.waveControl >> 4 & 3;
    if (waveform == 3) waveform = 0;  // the tremolo's fourth waveform is the sine
    const int32_t delta = (channel.tremoloDepth * waveValue(waveform, p)) >> 6;
    if (p >= 0) {
        channel.volumeDelta = channel.volume + delta > 64 ? 64 - channel.volume : delta;
    } else {
        channel.volumeDelta = -delta < -channel.volume ? -channel.volume : -delta;
    }
    channel.tremoloPosition = advancePosition(p, channel.tremoloSpeed);
    channel.flags |= kUpdateVolume;
}

// The counter runs from 0 to on + off - 1 and mutes from `on` onward. With T21 (on 3, off 2),
// counts 0, 1 and 2 sound, counts 3 and 4 are silent, and then the counter wraps to 0.
void tremor(Channel& channel) {
    if (channel.tremorCounter >= channel.tremorOnTime) channel.volumeDelta = -channel.volume;
    channel.tremorCounter += 1;
    if (channel.tremorCounter >= channel.tremorOnTime + channel.tremorOffTime) channel.tremorCounter = 0;
    channel.flags |= kUpdateVolume;
}

// Moves the period toward the target by four times the speed and never passes it. For example,
// period 400, target 380 and speed 8 give 432, which is clamped to 380.
void tonePortamentoStep(Channel& channel) {
    const int32_t speed = channel.tonePortamentoSpeed * 4;
    if (channel.period < channel.tonePortamentoTarget) {
        channel.period += speed;
        if (channel.period > channel.tonePortamentoTarget) channel.period = channel.tonePortamentoTarget;
    } else if (channel.period > channel.tonePortamentoTarget) {
        channel.period -= speed;
        if (channel.period < channel.tonePortamentoTarget) channel.period = channel.tonePortamentoTarget;
    }
    channel.flags |= kUpdateFrequency;
}

// The slides of volume, global volume and pan share one rule for their memory byte xy:
// up by x when x is set, otherwise down by y, held within 0..maximum.
void slideByNibbles(int32_t& value, uint8_t memory, int32_t maximum) {
    // When both nibbles are set, x wins and y is ignored.
    if (highNibble(memory) != 0) {
        value += highNibble(memory);
        if (value > maximum) value = maximum;
    } else if (lowNibble(memory) != 0) {
        value -= lowNibble(memory);
        if (value < 0) value = 0;
    }
}

// The volume column's pan slides (Dy, Ey) are not clamped: the pan update clamps.
void panNudge(Channel& channel, int32_t delta) {
    // The channel's pan may leave 0..255 here.
    channel.pan += delta;
    channel.flags |= kUpdatePan;
}

void volumeSlide(Channel& channel) {
    slideByNibbles(channel.volume, channel.volumeSlideMemory, 64);
    channel.flags |= kUpdateVolume;
}

// Clamps at zero, so a fine or column slide cannot wrap the volume negative.
void volumeDown(Channel& channel, int32_t amount) {
    channel.volume -= amount;
    if (channel.volume < 0) channel.volume = 0;
    channel.flags |= kUpdateVolume;
}

void volumeUp(Channel& channel, int32_t amount) {
    channel.volume += amount;
    if (channel.volume > 64) channel.volume = 64;
    channel.flags |= kUpdateVolume;
}

// Maps the multi-retrig volume nibble to a new volume. Changes 0 and 8 leave it unchanged, and the
// caller clamps the result. For example, volume 40 with change 6 becomes 26, and with change 15 it
// becomes 80, which is clamped to 64.
int32_t retrigVolume(int32_t volume, int32_t change) {
    switch (change) {
    case 1: return volume - 1;
    case 2: return volume - 2;
    case 3: return volume - 4;
    case 4: return volume - 8;
    case 5: return volume - 16;
    case 6: return volume * 2 / 3;
    case 7: return volume >> 1;
    case 9: return volume + 1;
    case 10: return volume + 2;
    case 11: return volume + 4;
    case 12: return volume + 8;
    case 13: return volume + 16;
    case 14: return volume * 3 / 2;
    case 15: return volume * 2;
    default: return volume;
    }
}

// Acts only when the volume envelope is on (type bit 0). At most 12 points are used.
void setEnvelopePosition(Channel& channel, const Instrument* instrument, int32_t tick) {
    if (!(instrument->volumeType & 1)) return;
    const int32_t count = instrument->volumePoints > 12 ? 12 : instrument->volumePoints;
    if (count <= 0) return;
    const EnvelopePoint* points = instrument->volumeEnvelope;
    int32_t j = 0;
    while (j + 1 < count && tick > points[j + 1].x) ++j;
    EnvelopeState& envelope = channel.volumeEnvelope;
    // A tick beyond the last segment holds the final point's level and stops the envelope.
    if (j >= count - 1) {
        envelope.output = points[count - 1].y;
        envelope.stopped = 1;
        return;
    }
    envelope.stopped = 0;
    envelope.tick = tick;
    envelope.step = envelopeSlope(points[j], points[j + 1]);
    // Computed in unsigned arithmetic so that a wrap is well defined. The output is the value
    // shifted right by 16.
    envelope.value =
        int32_t(uint32_t(envelopeLevel(points[j].y)) + uint32_t(int64_t(tick - int32_t(points[j].x)) * envelope.step));
    envelope.point = j + 1;
    envelope.output = envelope.value >> 16;
}

// E60 marks the current row. With E6y, the first hit loads y, and each later hit counts down and
// jumps back while the count is nonzero. E63 jumps three times, so the loop body plays four times
// in all.
void patternLoop(Song* song, Channel& channel, int32_t y) {
    if (y == 0) {
        channel.patternLoopRow = song->row;
        return;
    }
    channel.patternLoopCount = channel.patternLoopCount == 0 ? y : channel.patternLoopCount - 1;
    if (channel.patternLoopCount != 0) song->row = channel.patternLoopRow - 1;
}

// These actions happen once, at the row's start. Fine portamento moves the period by four times
// its memory.
void extendedRowStart(Song* song, Channel& channel, uint8_t parameter, Sample* sample, const ChannelBeforeRow& before) {
    const int32_t y = lowNibble(parameter);
    switch (highNibble(parameter)) {
    case kExtendedFinePortamentoUp:
        remember(channel.finePortamentoUpMemory, uint8_t(y));
        channel.period -= channel.finePortamentoUpMemory * 4;
        break;
    case kExtendedFinePortamentoDown:
        remember(channel.finePortamentoDownMemory, uint8_t(y));
        channel.period += channel.finePortamentoDownMemory * 4;
        break;
    // waveControl keeps the vibrato waveform in its low nibble and the tremolo waveform in its
    // high nibble.
    case kExtendedVibratoWaveform: channel.waveControl = uint8_t((channel.waveControl & 0xF0) | y); break;
    case kExtendedSetFinetune:
        // The shared empty record stands for every missing sample and must stay zero.
        if (sample != &emptySample) sample->finetune = int8_t(y);
        break;
    case kExtendedPatternLoop: patternLoop(song, channel, y); break;
    case kExtendedTremoloWaveform: channel.waveControl = uint8_t((channel.waveControl & 0x0F) | y << 4); break;
    case kExtendedSetPan:
        // y runs 0..15, so the pan runs 0..240 in steps of 16.
        channel.pan = y * 16;
        channel.flags |= kUpdatePan;
        break;
    case kExtendedFineVolumeUp:
        remember(channel.fineVolumeMemory, uint8_t(y));
        volumeUp(channel, channel.fineVolumeMemory);
        break;
    case kExtendedFineVolumeDown:
        remember(channel.fineVolumeMemory, uint8_t(y));
        volumeDown(channel, channel.fineVolumeMemory);
        break;
    // Note delay undoes this row's period, volume and pan and clears the update flags, so tick 0
    // changes nothing. extendedTick triggers the note at tick y.
    case kExtendedNoteDelay:
        channel.period = before.period;
        channel.volume = before.volume;
        channel.pan = before.pan;
        channel.flags &= uint8_t(~kUpdateLowFour);
        break;
    // Pattern delay EEy adds y rows' worth of ticks at the current speed.
    case kExtendedPatternDelay: song->patternDelay = song->speed * y; break;
    default: break;
    }
}

void extendedTick(Song* song, Channel& channel, const Cell& cell, const Sample* sample) {
    const int32_t y = lowNibble(cell.parameter);
    switch (highNibble(cell.parameter)) {
    case kExtendedRetrigger:
        // Retrigger fires on every tick divisible by y. A zero y never fires.
        if (y != 0 && song->tick % y == 0) channel.flags |= kUpdateTrigger | kUpdateVolume | kUpdateFrequency;
        break;
    case kExtendedNoteCut:
        if (song->tick == y) {
            channel.volume = 0;
            channel.flags |= kUpdateVolume;
        }
        break;
    // At tick y, the note delay does the work held back at row start: it resets the instrument,
    // restores the note's period, applies the volume column and triggers. On other ticks it keeps
    // the update flags cleared.
    case kExtendedNoteDelay:
        if (song->tick == y) {
            resetInstrument(&channel, sample);
            channel.period = channel.notePeriod;
            channel.flags |= kUpdateFrequency;
            volumeColumnRowStart(&channel, cell.volume);
            channel.flags |= kUpdateTrigger;
        } else {
            channel.flags &= uint8_t(~kUpdateLowFour);
        }
        break;
    default: break;
    }
}

}  // namespace

void volumeColumnRowStart(Channel* channel, uint8_t volume) {
    const int32_t y = lowNibble(volume);
    switch (highNibble(volume)) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        // Bytes 0x10..0x50 set volume 0..64. Bytes 0x51..0x5F do nothing.
        if (volume <= 0x50) {
            channel->volume = volume - 16;
            channel->flags |= kUpdateVolume;
        }
        break;
    // Both the slide (6x) and the fine slide (8x) act at row start. Only 6x and 7x repeat on the
    // later ticks in volumeColumnTick.
    case 6:
    case 8: volumeDown(*channel, y); break;
    case 7:
    case 9: volumeUp(*channel, y); break;
    // Ax sets only the vibrato speed. Bx sets the depth here, and the vibrato runs on later ticks.
    case 10: channel->vibratoSpeed = uint8_t(y); break;
    case 11: channel->vibratoDepth = uint8_t(y); break;
    case 12:
        channel->pan = y * 16;
        channel->flags |= kUpdatePan;
        break;
    case 13: panNudge(*channel, -y); break;
    case 14: panNudge(*channel, y); break;
    case 15:
        // Fx tone portamento uses speed y * 16 and suppresses the new note's trigger. F0 does
        // nothing at row start.
        if (y != 0) {
            channel->tonePortamentoSpeed = uint8_t(y * 16);
            channel->tonePortamentoTarget = channel->notePeriod;
            channel->flags &= uint8_t(~kUpdateTrigger);
        }
        break;
    default: break;
    }
}

// The volume column's actions for ticks after the row's first.
void volumeColumnTick(Channel* channel, uint8_t volume) {
    const int32_t y = lowNibble(volume);
    switch (highNibble(volume)) {
    case 6: volumeDown(*channel, y); break;
    case 7: volumeUp(*channel, y); break;
    case 11:
        channel->vibratoDepth = uint8_t(y);
        vibrato(*channel, true);
        break;
    case 13: panNudge(*channel, -y); break;
    case 14: panNudge(*channel, y); break;
    case 15: tonePortamentoStep(*channel); break;
    default: break;
    }
}

void effectRowStart(XmPlayer& player, Song* song, Channel* channel, const Cell& cell, Sample* sample,
                    const Instrument* instrument, const ChannelBeforeRow& before, RowContext& row) {
    Channel& ch = *channel;
    const uint8_t xx = cell.parameter;
    const int32_t x = highNibble(xx);
    const int32_t y = lowNibble(xx);
    switch (cell.effect) {
    case kEffectPortamentoUp: remember(ch.portamentoUpMemory, xx); break;
    case kEffectPortamentoDown: remember(ch.portamentoDownMemory, xx); break;
    // Tone portamento aims at the note's period instead of jumping to it. The trigger and
    // frequency update are cleared, so the voice keeps its sound and pitch.
    case kEffectTonePortamento:
        remember(ch.tonePortamentoSpeed, xx);
        ch.tonePortamentoTarget = ch.notePeriod;
        ch.flags &= uint8_t(~(kUpdateTrigger | kUpdateFrequency));
        break;
    case kEffectVibrato:
        if (x != 0) ch.vibratoSpeed = uint8_t(x);
        if (y != 0) ch.vibratoDepth = uint8_t(y);
        vibrato(ch, false);
        break;
    case kEffectTonePortamentoVolumeSlide:
        ch.tonePortamentoTarget = ch.notePeriod;
        remember(ch.volumeSlideMemory, xx);
        ch.flags &= uint8_t(~(kUpdateTrigger | kUpdateFrequency));
        break;
    case kEffectVibratoVolumeSlide:
        remember(ch.volumeSlideMemory, xx);
        vibrato(ch, false);
        break;
    case kEffectTremolo:
        if (x != 0) ch.tremoloSpeed = uint8_t(x);
        if (y != 0) ch.tremoloDepth = uint8_t(y);
        break;
    case kEffectSetPan:
        ch.pan = xx;
        ch.flags |= kUpdatePan;
        break;
    // The offset is the parameter times 256 frames, so 0x20 gives 8192. An offset at or past the
    // loop end does not trigger, and the voice is flagged to rewind instead.
    case kEffectSampleOffset:
        if (xx != 0) ch.sampleOffsetMemory = xx;
        if (ch.voice != nullptr) {
            const uint64_t offset = uint64_t(ch.sampleOffsetMemory) * 256;
            if (offset < uint64_t(sample->loopStart) + sample->loopLength) {
                ch.voice->startOffset = uint32_t(offset);
            } else {
                ch.flags &= uint8_t(~kUpdateTrigger);
                ch.flags |= kUpdateRewind;
            }
        }
        break;
    case kEffectVolumeSlide: remember(ch.volumeSlideMemory, xx); break;
    // An order beyond the song wraps to 0. The jumped flag lets a later D on the same row keep
    // this order.
    case kEffectPositionJump:
        song->nextOrder = xx >= song->songLength ? 0 : xx;
        song->nextRow = 0;
        row.jumped = true;
        break;
    // The volume is stored as given, with no clamp here.
    case kEffectSetVolume:
        ch.volume = xx;
        ch.flags |= kUpdateVolume;
        break;
    case kEffectPatternBreak:
        // The row is decimal: D32 gives row 32. A row above 63 falls back to 0.
        song->nextRow = 10 * x + y;
        if (song->nextRow > 63) song->nextRow = 0;
        if (!row.jumped) song->nextOrder = song->orderPosition + 1;
        if (song->nextOrder >= song->songLength) song->nextOrder = 0;
        break;
    case kEffectExtended: extendedRowStart(song, ch, xx, sample, before); break;
    case kEffectSpeedTempo:
        // Below 32 the parameter is ticks per row. From 32 on it is a BPM, which also recomputes
        // samplesPerTick.
        if (xx < 32) {
            song->speed = xx;
        } else {
            setTempo(player, song, xx);
        }
        break;
    case kEffectGlobalVolume:
        // The global volume is capped at 64.
        song->globalVolume = xx > 64 ? 64 : xx;
        ch.flags |= kUpdateVolume;
        break;
    case kEffectGlobalVolumeSlide: remember(song->globalVolumeSlideMemory, xx); break;
    case kEffectEnvelopePosition: setEnvelopePosition(ch, instrument, xx); break;
    case kEffectPanSlide:
        if (xx != 0) {
            ch.panSlideMemory = xx;
            ch.flags |= kUpdatePan;
        }
        break;
    case kEffectMultiRetrig:
        if (xx != 0) {
            ch.retrigVolumeChange = uint8_t(x);
            ch.retrigInterval = uint8_t(y);
        }
        break;
    // Tremor's times are x + 1 and y + 1 ticks. T00 keeps the previous times, and the tremor also
    // steps on tick 0.
    case kEffectTremor:
        if (xx != 0) {
            ch.tremorOnTime = uint8_t(x + 1);
            ch.tremorOffTime = uint8_t(y + 1);
        }
        tremor(ch);
        break;
    // Unlike E1/E2, extra fine portamento moves the period by the value itself, without the factor
    // of 4.
    case kEffectExtraFinePortamento:
        if (x == 1) {
            remember(ch.extraFineUpMemory, uint8_t(y));
            ch.period -= ch.extraFineUpMemory;
        } else if (x == 2) {
            remember(ch.extraFineDownMemory, uint8_t(y));
            ch.period += ch.extraFineDownMemory;
        }
        break;
    default: break;
    }
}

void effectTick(Song* song, Channel* channel, const Cell& cell, const Sample* sample) {
    Channel& ch = *channel;
    const uint8_t xx = cell.parameter;
    switch (cell.effect) {
    case kEffectArpeggio:
        if (xx != 0) {
            // Arpeggio cycles through the base note, +x and +y semitones every three ticks. With
            // the linear table a semitone is 64 period units. Otherwise the delta is the
            // difference between two Amiga periods at the sample's finetune.
            const int32_t phase = song->tick % 3;
            const int32_t n = phase == 1 ? highNibble(xx) : (phase == 2 ? lowNibble(xx) : 0);
            if (song->flags & 1) {
                ch.periodDelta = n * 64;
            } else {
                ch.periodDelta =
                    amigaPeriod(ch.realNote + n, sample->finetune) - amigaPeriod(ch.realNote, sample->finetune);
            }
            ch.flags |= kUpdateFrequency;
        }
        break;
    case kEffectPortamentoUp:
        ch.period -= ch.portamentoUpMemory * 4;
        // Period 56 is the floor that portamento up cannot pass.
        if (ch.period < 56) ch.period = 56;
        ch.periodDelta = 0;
        ch.flags |= kUpdateFrequency;
        break;
    case kEffectPortamentoDown:
        ch.period += ch.portamentoDownMemory * 4;
        ch.periodDelta = 0;
        ch.flags |= kUpdateFrequency;
        break;
    case kEffectTonePortamento:
        ch.periodDelta = 0;
        tonePortamentoStep(ch);
        break;
    case kEffectVibrato: vibrato(ch, true); break;
    case kEffectTonePortamentoVolumeSlide:
        ch.periodDelta = 0;
        tonePortamentoStep(ch);
        volumeSlide(ch);
        break;
    case kEffectVibratoVolumeSlide:
        vibrato(ch, true);
        volumeSlide(ch);
        break;
    case kEffectTremolo: tremolo(ch); break;
    case kEffectVolumeSlide: volumeSlide(ch); break;
    case kEffectExtended: extendedTick(song, ch, cell, sample); break;
    case kEffectGlobalVolumeSlide: slideByNibbles(song->globalVolume, song->globalVolumeSlideMemory, 64); break;
    case kEffectPanSlide:
        // The pan slide clamps to 0..255, unlike the volume column's nudges.
        slideByNibbles(ch.pan, ch.panSlideMemory, 255);
        ch.flags |= kUpdatePan;
        break;
    case kEffectMultiRetrig:
        // Multi-retrig fires every interval ticks and first applies the remembered volume change.
        // A zero interval never fires.
        if (ch.retrigInterval != 0 && song->tick % ch.retrigInterval == 0) {
            if (ch.retrigVolumeChange != 0) {
                ch.volume = clampVolume(retrigVolume(ch.volume, ch.retrigVolumeChange));
                ch.flags |= kUpdateVolume;
            }
            ch.flags |= kUpdateTrigger;
        }
        break;
    case kEffectTremor: tremor(ch); break;
    default: break;
    }
}
