// The pattern effects, one behaviour at a time, on hand-made songs.
#include <gtest/gtest.h>

#include "xmPlaybackFixtures.h"

namespace {

using Played = std::vector<std::pair<int32_t, int32_t>>;

// Period deltas of channel 0 after each of the next `count` ticks.
std::vector<int32_t> periodDeltas(TestSong& song, int32_t count) {
    // Ticks first and reads second, so element i holds the period delta produced by the tick it
    // follows.
    std::vector<int32_t> deltas;
    for (int32_t i = 0; i < count; ++i) {
        songTick(song.song);
        deltas.push_back(channelAt(0)->periodDelta);
    }
    return deltas;
}

// Channel 0's volume after each of the next `count` ticks. Tick-time slides run inside songTick,
// so each value already includes that tick's change.
std::vector<int32_t> volumes(TestSong& song, int32_t count) {
    std::vector<int32_t> result;
    for (int32_t i = 0; i < count; ++i) {
        songTick(song.song);
        result.push_back(channelAt(0)->volume);
    }
    return result;
}

// At 150 BPM, 735 samples a tick is 44100 × 2.5 / 150. The row field moves to 1 only when the
// fourth tick plays row 1, and only then does the F96 on that row change bpm and samplesPerTick.
TEST(SongFlow, SpeedAndBpm) {
    TestSong song(1, {8}, {0});
    song.put(0, 0, 0, 0, 0, kEffectSpeedTempo, 3);    // F03: 3 ticks a row
    song.put(0, 1, 0, 0, 0, kEffectSpeedTempo, 150);  // F96: 150 BPM
    song.start();
    EXPECT_EQ(song.song->samplesPerTick, 882);
    song.ticks(3);
    EXPECT_EQ(song.song->row, 0);
    EXPECT_EQ(song.song->tick, 0);
    song.ticks(1);
    EXPECT_EQ(song.song->row, 1);
    EXPECT_EQ(song.song->bpm, 150);
    EXPECT_EQ(song.song->samplesPerTick, 735);
    EXPECT_EQ(song.song->speed, 3);
}

// F00 makes every tick play a new row, so after tick n the row is n.
TEST(SongFlow, SpeedZeroPlaysARowEveryTick) {
    TestSong song(1, {8}, {0});
    song.put(0, 0, 0, 0, 0, kEffectSpeedTempo, 0);
    song.start();
    for (int32_t tick = 0; tick < 5; ++tick) {
        songTick(song.song);
        EXPECT_EQ(song.song->row, tick);
    }
}

// Speed 6 times (1 + 2) gives 18 ticks. The 19th tick plays row 1 and clears patternDelay.
TEST(SongFlow, PatternDelayStretchesTheRow) {
    // EE2 at speed 6: the row lasts 18 ticks, and the tick effects run on ticks 1..17.
    TestSong song(2, {4}, {0});
    song.put(0, 0, 0, 0, 0, kEffectExtended, extendedParameter(kExtendedPatternDelay, 2));
    // The 0x50 volume column sets 64, since 0x50 - 0x10 = 64.
    song.put(0, 0, 1, 0, 0, kEffectVolumeSlide, 0x01, 0x50);  // volume 64, slide down 1 a tick
    song.start();
    song.ticks(18);
    EXPECT_EQ(song.song->row, 0);
    EXPECT_EQ(channelAt(1)->volume, 64 - 17);
    EXPECT_EQ(song.song->tick, 0);
    song.ticks(1);
    EXPECT_EQ(song.song->row, 1);
    EXPECT_EQ(song.song->patternDelay, 0);
}

// The break parameter 0x10 is read as the decimal row 10. The outcome depends on which of the two
// effects comes later across the channels.
TEST(SongFlow, JumpAndBreakInOneRow) {
    const struct {
        int32_t breakChannel, jumpChannel;
        std::pair<int32_t, int32_t> target;
    } cases[] = {
        {0, 3, {5, 0}},   // B after D: B's row 0 wins
        {3, 0, {5, 10}},  // D after B: D's row, B's order
    };
    for (const auto& c : cases) {
        TestSong song(5, {64, 64, 64, 64, 64, 64}, {0, 1, 2, 3, 4, 5});
        song.put(0, 0, c.breakChannel, 0, 0, kEffectPatternBreak, 0x10);
        song.put(0, 0, c.jumpChannel, 0, 0, kEffectPositionJump, 5);
        // Only the rows of the target pattern are marked. The second row played therefore shows
        // where the jump and break led.
        song.markRows(5, 4);
        song.start();
        const Played played = song.playedRows(2, 4);
        EXPECT_EQ(played[1], c.target) << c.breakChannel;
    }
}

// The D01 in the last order goes back to order 0, row 1, and not to restartPosition 1. That is why
// the order 1 / order 0 pair repeats.
TEST(SongFlow, BreakInTheLastOrderWrapsToTheStart) {
    TestSong song(2, {2, 2}, {0, 1});
    song.song->restartPosition = 1;
    song.markRows(0, 1);
    song.markRows(1, 1);
    song.put(1, 0, 0, 0, 0, kEffectPatternBreak, 0x01);  // D01 in the last order
    song.start();
    const Played expected = {{0, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 0}};
    EXPECT_EQ(song.playedRows(5, 1), expected);
}

// B09 points past the two orders, so the song restarts at order 0, row 0.
TEST(SongFlow, JumpBeyondTheSongGoesToOrderZero) {
    TestSong song(2, {2, 2}, {0, 1});
    song.markRows(0, 1);
    song.markRows(1, 1);
    song.put(0, 1, 0, 0, 0, kEffectPositionJump, 9);
    song.start();
    const Played expected = {{0, 0}, {0, 1}, {0, 0}};
    EXPECT_EQ(song.playedRows(3, 1), expected);
}

TEST(SongFlow, PatternLoopRepeatsTheRows) {
    // E60 at row 8, E62 at row 12: rows 8..12 three times in all. The marker channel comes
    // after the loop channel, so it shows that row 12's own cells are played on that row.
    TestSong song(2, {16}, {0});
    song.markRows(0, 1);
    song.put(0, 8, 0, 0, 0, kEffectExtended, extendedParameter(kExtendedPatternLoop, 0));
    song.put(0, 12, 0, 0, 0, kEffectExtended, extendedParameter(kExtendedPatternLoop, 2));
    // Two ticks a row keep the 24 played rows cheap to step through.
    song.song->defaultTempo = 2;
    song.start();
    std::vector<int32_t> rows;
    for (const auto& [order, row] : song.playedRows(24, 1)) rows.push_back(row);
    const std::vector<int32_t> expected = {0,  1, 2, 3,  4,  5,  6, 7, 8,  9,  10, 11,
                                           12, 8, 9, 10, 11, 12, 8, 9, 10, 11, 12, 13};
    EXPECT_EQ(rows, expected);
}

// E61 has no E60 before it, so the loop goes back to row 0. Row 1's slide runs on its 5 later
// ticks (64 - 5), and the 13th tick plays row 0 again.
TEST(SongFlow, PatternLoopRowKeepsItsCellsForTheLaterTicks) {
    // A volume slide on the loop's last row, after the loop channel, slides on every tick.
    TestSong song(2, {4}, {0});
    song.put(0, 1, 0, 0, 0, kEffectExtended, extendedParameter(kExtendedPatternLoop, 1));
    song.put(0, 1, 1, 0, 0, kEffectVolumeSlide, 0x01, 0x50);
    song.start();
    song.ticks(13);
    EXPECT_EQ(channelAt(1)->volume, 64 - 5);
    EXPECT_EQ(song.song->row, 0);
}

// Two channels, one 8-row pattern in order 0, and sample 0 filled with a constant 4000 frames.
class EffectTest : public ::testing::Test {
protected:
    TestSong song{2, {8}, {0}};
    Sample* sample = song.setSample(0, makeConstantSample(4000, 1000));
};

// The slot is filled as row 0, channel 0, note 49, instrument 1, then the effect. 0x47 means 4 and
// 7 semitones at 64 period units each, giving 256 and 448. Ticks 0, 1 and 2 add 0, the high nibble
// and the low nibble in turn.
TEST_F(EffectTest, ArpeggioOffsetsByTickModThree) {
    song.put(0, 0, 0, 49, 1, kEffectArpeggio, 0x47);
    song.start();
    EXPECT_EQ(periodDeltas(song, 6), (std::vector<int32_t>{0, 256, 448, 0, 256, 448}));
}

// 0xC0 raises the note by 12 semitones, so the period halves from 1712 to 856 on tick 1. The
// voice's step is recomputed from the halved period as a 32-bit fraction of 44100.
TEST_F(EffectTest, ArpeggioInAmigaModeUsesPeriodDifferences) {
    TestSong amiga(1, {8}, {0}, 1, true);
    amiga.setSample(0, makeConstantSample(100, 1));
    amiga.put(0, 0, 0, 49, 1, kEffectArpeggio, 0xC0);
    amiga.start();
    EXPECT_EQ(periodDeltas(amiga, 2), (std::vector<int32_t>{0, 856 - 1712}));
    EXPECT_EQ(voiceAt(0)->stepFraction, uint32_t((14317056ull / 856) * (1ull << 32) / 44100));
}

TEST_F(EffectTest, VibratoSineDeltas) {
    // Speed 4 reaches positions 4, 8, 12, 16 on ticks 2..5; the advance skips tick 0.
    song.put(0, 0, 0, 49, 1, kEffectVibrato, 0x4F);
    song.put(0, 1, 0, 0, 0, kEffectVibrato, 0x08);  // depth 8 keeps the position: 16 + 4 = 20
    song.start();
    EXPECT_EQ(periodDeltas(song, 6), (std::vector<int32_t>{0, 0, -44, -84, -108, -116}));
    const std::vector<int32_t> next = periodDeltas(song, 1);
    EXPECT_EQ(channelAt(0)->vibratoPosition, 20);
    // Depth 8 times 236 is 1888. Shifted right by 5 that gives 59, and clearing the low two bits
    // gives 56.
    EXPECT_EQ(next[0], -((8 * 236 >> 5) & ~3));  // position 20 mirrors 12
}

TEST_F(EffectTest, VibratoDepthEightAtTheCrest) {
    song.put(0, 0, 0, 49, 1, kEffectVibrato, 0x88);  // speed 8: position 16 on tick 3
    song.start();
    // With speed 8, tick 2 is at position 8 and tick 3 at position 16, the top of the sine.
    EXPECT_EQ(periodDeltas(song, 4), (std::vector<int32_t>{0, 0, -44, -60}));
}

TEST_F(EffectTest, TonePortamentoSlidesToTheNoteWithoutRetrigger) {
    song.put(0, 0, 0, 49, 1);
    // Both notes are 64 units a semitone apart, so the target is 4608 - 128. The parameter 0x20
    // times 4 gives a step of 128.
    song.put(0, 1, 0, 51, 1, kEffectTonePortamento, 0x20);  // two semitones up, 128 period units a tick
    song.start();
    // Six ticks of row 0 plus tick 0 of row 1. Tick 0 does not slide, so the period is still 4608.
    song.ticks(7);
    EXPECT_EQ(channelAt(0)->period, 4608);
    EXPECT_EQ(channelAt(0)->tonePortamentoTarget, 4608 - 128);
    EXPECT_EQ(channelAt(0)->voice, voiceAt(0));
    // One step reaches the target. The later ticks stay clamped there instead of overshooting.
    song.ticks(1);
    EXPECT_EQ(channelAt(0)->period, 4608 - 128);
    song.ticks(4);
    EXPECT_EQ(channelAt(0)->period, 4608 - 128);
    EXPECT_EQ(channelAt(0)->voice, voiceAt(0));  // no new note was started
}

// The normal slides move by parameter times 4 on ticks 1 to 5. The fine slides move by parameter
// times 4 on tick 0 only. For 0x13, the upper nibble picks the direction and the lower nibble
// gives a step of 3.
TEST_F(EffectTest, PortamentosAndFineSlides) {
    const struct {
        uint8_t effect, parameter;
        int32_t periodAfterRow;
    } cases[] = {
        {kEffectPortamentoUp, 0x02, 4608 - 5 * 8},  // up on the 5 later ticks
        {kEffectPortamentoDown, 0x02, 4608 + 5 * 8},
        {kEffectExtended, extendedParameter(kExtendedFinePortamentoUp, 3), 4608 - 12},  // fine: tick 0 only
        {kEffectExtended, extendedParameter(kExtendedFinePortamentoDown, 3), 4608 + 12},
        {kEffectExtraFinePortamento, 0x13, 4608 - 3},  // extra fine
        {33, 0x23, 4608 + 3},
    };
    for (const auto& c : cases) {
        TestSong slide(1, {4}, {0});
        slide.setSample(0, makeConstantSample(100, 1));
        slide.put(0, 0, 0, 49, 1, c.effect, c.parameter);
        slide.start();
        slide.ticks(6);
        EXPECT_EQ(channelAt(0)->period, c.periodAfterRow) << int(c.effect) << " " << int(c.parameter);
    }
}

// A channel volume of 127 is kept as is rather than being clamped to 64.
TEST_F(EffectTest, SetVolumeAbove64ReachesTheVoice) {
    song.put(0, 0, 0, 49, 1, kEffectSetVolume, 0x7F);
    song.start();
    song.ticks(1);
    EXPECT_EQ(channelAt(0)->volume, 127);
    EXPECT_EQ(voiceAt(0)->volume, 253);
}

TEST_F(EffectTest, NoteCutSilencesOnItsTick) {
    // EC2 drops the volume to 0 from tick 2 and leaves the voice silent as well.
    song.put(0, 0, 0, 49, 1, kEffectExtended, extendedParameter(kExtendedNoteCut, 2));
    song.start();
    EXPECT_EQ(volumes(song, 4), (std::vector<int32_t>{64, 64, 0, 0}));
    EXPECT_EQ(voiceAt(0)->volume, 0);
}

TEST_F(EffectTest, NoteDelayStartsTheNoteOnItsTick) {
    song.put(0, 0, 0, 49, 1);
    // ED2 holds note 61, which is 12 semitones above 49 (4608 - 768), until tick 2. The volume
    // column 0x20 gives 16.
    song.put(0, 1, 0, 61, 1, kEffectExtended, extendedParameter(kExtendedNoteDelay, 2), 0x20);
    song.start();
    song.ticks(7);
    EXPECT_EQ(channelAt(0)->voice, voiceAt(0));
    EXPECT_EQ(channelAt(0)->period, 4608);  // back to the period from before the row
    song.ticks(1);
    EXPECT_EQ(channelAt(0)->voice, voiceAt(0));
    song.ticks(1);  // tick 2
    EXPECT_EQ(channelAt(0)->voice, voiceAt(32));
    EXPECT_EQ(channelAt(0)->period, 4608 - 768);
    EXPECT_EQ(channelAt(0)->volume, 16);  // the volume column applies on the delayed tick
    EXPECT_EQ(voiceAt(32)->volume, 31);
}

// The parameter carries the volume change in its upper nibble and an interval of 3 ticks in its
// lower nibble. The start volume is 40. Worked results: change 6 gives 40 × 2 / 3, or 26; change
// 14 gives 40 × 3 / 2 = 60; change 15 doubles to 80 and is clamped to 64.
TEST_F(EffectTest, RetrigVolumeTable) {
    const struct {
        int32_t change, volume;
    } cases[] = {{1, 39}, {3, 36}, {5, 24}, {6, 26}, {7, 20}, {8, 40}, {9, 41}, {13, 56}, {14, 60}, {15, 64}};
    for (const auto& c : cases) {
        TestSong retrig(1, {4}, {0});
        retrig.setSample(0, makeConstantSample(100, 1));
        retrig.put(0, 0, 0, 49, 1, kEffectMultiRetrig, uint8_t(c.change << 4 | 3), 0x10 + 40);
        retrig.start();
        retrig.ticks(3);
        EXPECT_EQ(channelAt(0)->volume, 40) << c.change;
        EXPECT_EQ(channelAt(0)->voice, voiceAt(0));
        // A retrigger starts a new voice, so the channel moves to voiceAt(32).
        retrig.ticks(1);  // tick 3: retriggers
        EXPECT_EQ(channelAt(0)->volume, c.volume) << c.change;
        EXPECT_EQ(channelAt(0)->voice, voiceAt(32));
    }
}

// The offset is the parameter times 256 frames, so 0x02 is 512.
TEST_F(EffectTest, SampleOffset) {
    song.put(0, 0, 0, 49, 1, kEffectSampleOffset, 0x02);
    song.put(0, 1, 0, 49, 1, kEffectSampleOffset, 0x20);  // 8192: beyond the 4000-frame sample
    song.start();
    song.ticks(1);
    EXPECT_EQ(voiceAt(0)->positionInt, 512);
    // Mixing 100 frames moves the position past 512, so the rewind on row 1 can be seen.
    std::vector<float> block(2 * 100, 0.0f);
    mixSpan(block.data(), 100);
    song.ticks(6);
    EXPECT_EQ(channelAt(0)->voice, voiceAt(0));  // no new start: rewound in place
    EXPECT_EQ(voiceAt(0)->positionInt, 0);
    EXPECT_EQ(channelAt(0)->sampleOffsetMemory, 0x20);
}

// A 0x30 volume column gives 32. The A slides move on ticks 1 to 3. Volume-column slides in the
// 0x6x range move on every tick, tick 0 included. 0x7F stays clamped at 64, and 0x85 lowers the
// volume by 5 once.
TEST_F(EffectTest, VolumeSlidesAndColumn) {
    const struct {
        uint8_t volumeColumn, effect, parameter;
        std::vector<int32_t> volumes;  // ticks 0..3
    } cases[] = {
        {0x30, kEffectVolumeSlide, 0x20, {32, 34, 36, 38}},                                      // A: up 2
        {0x30, kEffectVolumeSlide, 0x03, {32, 29, 26, 23}},                                      // A: down 3
        {0x30, kEffectExtended, extendedParameter(kExtendedFineVolumeUp, 4), {36, 36, 36, 36}},  // EA: once
        {0x30, kEffectExtended, extendedParameter(kExtendedFineVolumeDown, 4), {28, 28, 28, 28}},
        {0x62, 0, 0, {62, 60, 58, 56}},  // volume column slide on every tick (from 64)
        {0x7F, 0, 0, {64, 64, 64, 64}},
        {0x85, 0, 0, {59, 59, 59, 59}},  // fine: tick 0 only
        {0x50, 0, 0, {64, 64, 64, 64}},
    };
    for (const auto& c : cases) {
        TestSong slide(1, {4}, {0});
        slide.setSample(0, makeConstantSample(100, 1));
        slide.put(0, 0, 0, 49, 1, c.effect, c.parameter, c.volumeColumn);
        slide.start();
        EXPECT_EQ(volumes(slide, 4), c.volumes) << std::hex << int(c.volumeColumn) << " " << int(c.effect);
    }
}

// G 0x20 sets 32. H 0x03 takes 3 on each of row 1's five later ticks, so the result is 32 - 15
// once all 12 ticks have run.
TEST_F(EffectTest, GlobalVolumeAndItsSlide) {
    song.put(0, 0, 0, 49, 1, kEffectGlobalVolume, 0x20);
    song.put(0, 1, 0, 0, 0, kEffectGlobalVolumeSlide, 0x03);
    song.start();
    song.ticks(1);
    EXPECT_EQ(song.song->globalVolume, 32);
    EXPECT_EQ(voiceAt(0)->volume, 63);
    song.ticks(6);
    EXPECT_EQ(song.song->globalVolume, 32);  // H does nothing on tick 0
    song.ticks(5);
    EXPECT_EQ(song.song->globalVolume, 32 - 15);
}

// Expected pans: E8F gives 15 × 16 = 0xF0, and column 0xC3 gives 3 × 16. Column slides 0xD2 and
// 0xE2 move 2 on each of the 6 ticks. P moves its nibble on ticks 1 to 5 only: 3 × 5 up or 4 × 5
// down.
TEST_F(EffectTest, PanningEffects) {
    const struct {
        uint8_t volumeColumn, effect, parameter;
        int32_t panAfterRow;
    } cases[] = {
        {0, kEffectSetPan, 0x40, 0x40},
        {0, kEffectExtended, extendedParameter(kExtendedSetPan, 15), 0xF0},
        {0xC3, 0, 0, 0x30},
        {0xD2, 0, 0, 128 - 12},
        {0xE2, 0, 0, 128 + 12},
        {0, kEffectPanSlide, 0x30, 128 + 15},
        {0, kEffectPanSlide, 0x04, 128 - 20},
    };
    for (const auto& c : cases) {
        TestSong pan(1, {4}, {0});
        pan.setSample(0, makeConstantSample(100, 1));
        pan.put(0, 0, 0, 49, 1, c.effect, c.parameter, c.volumeColumn);
        pan.start();
        pan.ticks(6);
        EXPECT_EQ(channelAt(0)->pan, c.panAfterRow) << std::hex << int(c.volumeColumn) << " " << int(c.effect);
        EXPECT_EQ(voiceAt(0)->pan, c.panAfterRow);
    }
}

TEST_F(EffectTest, TremoloLeavesItsLastOffsetInTheVolume) {
    song.put(0, 0, 0, 49, 1, kEffectTremolo, 0x48, 0x30);  // speed 4, depth 8, volume 32
    song.start();
    std::vector<int32_t> deltas;
    for (int32_t i = 0; i < 6; ++i) {
        songTick(song.song);
        deltas.push_back(channelAt(0)->volumeDelta);
    }
    // Positions 0, 4, 8, 12, 16 on ticks 1..5: 8 x sine / 64.
    EXPECT_EQ(deltas, (std::vector<int32_t>{0, 0, 12, 22, 29, 31}));
    // Tick 0 of row 1 applies the last offset of 31 to the stored volume instead of clearing it.
    song.ticks(1);  // the next row, without tremolo, keeps the last offset
    EXPECT_EQ(channelAt(0)->volume, 32 + 31);
}

// From tick 0, ticks 0 and 1 play, then tick 2 is muted by -64, and the cycle repeats.
TEST_F(EffectTest, TremorAlternatesOnAndOff) {
    song.put(0, 0, 0, 49, 1, kEffectTremor, 0x10);  // on 2 ticks, off 1
    song.start();
    std::vector<int32_t> deltas;
    for (int32_t i = 0; i < 6; ++i) {
        songTick(song.song);
        deltas.push_back(channelAt(0)->volumeDelta);
    }
    EXPECT_EQ(deltas, (std::vector<int32_t>{0, 0, -64, 0, 0, -64}));
}

TEST_F(EffectTest, EnvelopePositionJumpsIntoTheEnvelope) {
    Instrument& instrument = song.instrument(0);
    // The points are (tick 0, value 0), (8, 64) and (16, 32), and volumeType 1 switches the
    // envelope on.
    instrument.volumeEnvelope[0] = {0, 0};
    instrument.volumeEnvelope[1] = {8, 64};
    instrument.volumeEnvelope[2] = {16, 32};
    instrument.volumePoints = 3;
    instrument.volumeType = 1;
    song.put(0, 0, 0, 49, 1, kEffectEnvelopePosition, 6);
    song.put(0, 1, 0, 0, 0, kEffectEnvelopePosition, 40);  // beyond the last point
    song.start();
    // L06 lands between the first two points: 6 / 8 of 64 is 48.
    song.ticks(1);
    EXPECT_EQ(channelAt(0)->volumeEnvelope.output, 48);
    EXPECT_EQ(channelAt(0)->volumeEnvelope.tick, 6);
    song.ticks(2);
    EXPECT_EQ(channelAt(0)->volumeEnvelope.output, 64);
    // Tick 0 of row 1 applies L40, which lies past tick 16. The output holds the last point's 32
    // and the envelope stops.
    song.ticks(4);
    EXPECT_EQ(channelAt(0)->volumeEnvelope.output, 32);
    EXPECT_TRUE(channelAt(0)->volumeEnvelope.stopped);
}

TEST_F(EffectTest, RetriggerAndWaveformControl) {
    song.put(0, 0, 0, 49, 1, kEffectExtended, extendedParameter(kExtendedRetrigger, 3));  // E93: a new start on tick 3
    song.put(0, 1, 0, 0, 0, kEffectExtended, extendedParameter(kExtendedVibratoWaveform, 1));
    song.put(0, 2, 0, 0, 0, kEffectExtended, extendedParameter(kExtendedTremoloWaveform, 2));
    song.put(0, 3, 0, 0, 0, kEffectExtended, extendedParameter(kExtendedSetFinetune, 15));
    song.start();
    song.ticks(3);
    EXPECT_EQ(channelAt(0)->voice, voiceAt(0));
    song.ticks(1);
    EXPECT_EQ(channelAt(0)->voice, voiceAt(32));
    song.ticks(6 * 3);
    // The tremolo waveform 2 sits in the upper nibble and the vibrato waveform 1 in the lower.
    EXPECT_EQ(channelAt(0)->waveControl, 0x21);
    // E5F writes the finetune into the sample itself, not into the channel.
    EXPECT_EQ(sample->finetune, 15);
}

}  // namespace
