// The replayer: pitches, rows and orders, notes and their voices, envelopes and fade-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "Tests/Xm/xmTestSupport.h"
#include "XmWriter/xmWriter.h"
#include "xmPlaybackFixtures.h"

namespace {

TEST(Periods, AmigaPeriodOfRealNotes) {
    const struct {
        int32_t note, finetune, period;
    } cases[] = {{48, 0, 1712}, {36, 0, 3424}, {60, 0, 856}, {48, 127, 1616}, {48, -128, 1813}, {0, -64, 28161}};
    for (const auto& c : cases) EXPECT_EQ(amigaPeriod(c.note, c.finetune), c.period) << c.note << " " << c.finetune;
}

TEST(Periods, FrequencyModels) {
    Song linear{};
    // A flags value of 1 selects linear periods; a zeroed Song uses Amiga periods.
    linear.flags = 1;
    Song amiga{};
    // The linear period is 7680 - note x 64 - finetune / 2: 7680 - 3072 = 4608, and finetune -16
    // adds 8 to give 4616.
    EXPECT_EQ(notePeriodFor(&linear, 48, 0), 4608);
    EXPECT_EQ(notePeriodFor(&linear, 48, -16), 4616);
    EXPECT_EQ(notePeriodFor(&linear, 48, 15), 4601);  // halving truncates toward zero
    EXPECT_EQ(frequencyFor(&linear, 4608, 0), 8363);
    // A delta of 768 is 12 x 64, one octave, so the frequency doubles to 16726; adding 768 to the
    // period instead halves it to 4181.
    EXPECT_EQ(frequencyFor(&linear, 4608, 768), 16726);  // a positive delta raises the pitch
    EXPECT_EQ(frequencyFor(&linear, 4608 + 768, 0), 4181);
    EXPECT_EQ(notePeriodFor(&amiga, 48, 0), 1712);
    EXPECT_EQ(frequencyFor(&amiga, 1712, 0), 8362);
    EXPECT_EQ(frequencyFor(&amiga, 1712, 1712), 4181);  // a positive delta lowers the pitch
}

class ReplayerTest : public ::testing::Test {
protected:
    // Two channels with one pattern of 64 rows played once; instrument 1 maps to a 1000-frame
    // constant sample of 1000.
    TestSong song{2, {64}, {0}};
    Sample* sample = song.setSample(0, makeConstantSample(1000, 1000));
};

TEST_F(ReplayerTest, NoteStartsTheSampleAtItsPitchVolumeAndPan) {
    song.put(0, 0, 0, 49, 1);
    song.start();
    song.ticks(1);
    const Channel* channel = channelAt(0);
    // XM note 49 is period note 48, so the period is 4608 and the step matches the 8363 Hz step in
    // the mixer tests.
    EXPECT_EQ(channel->period, 4608);
    EXPECT_EQ(channel->voice, voiceAt(0));
    const Voice* voice = voiceAt(0);
    EXPECT_EQ(voice->sample, sample);
    EXPECT_EQ(voice->stepInt, 0);
    EXPECT_EQ(voice->stepFraction, 0x308C1011u);
    EXPECT_EQ(voice->volume, 127);  // 64 x 64 x 65536 x 64 x 255 / 2^35
    EXPECT_EQ(voice->pan, 128);
    // The volume of 127 at pan 128 gives 127 x 128 / 255 = 63 and 127 x 127 / 255 = 63.
    EXPECT_EQ(voice->leftTarget, 63);
    EXPECT_EQ(voice->rightTarget, 63);
    EXPECT_EQ(voiceAt(1)->sample, nullptr);  // channel 1 has nothing to play
}

TEST_F(ReplayerTest, RowsAdvanceEverySpeedTicks) {
    song.markRows(0, 1);
    song.start();
    for (int32_t tick = 0; tick < 20; ++tick) {
        // At the default speed of 6 the row is tick / 6, and the tick counter already shows the
        // next tick, so it wraps after 5.
        songTick(song.song);
        EXPECT_EQ(song.song->row, tick / 6) << tick;
        EXPECT_EQ(song.song->tick, (tick + 1) % 6) << tick;
    }
}

TEST_F(ReplayerTest, RunningOffTheEndContinuesAtTheRestartPosition) {
    TestSong looped(1, {2, 2, 2}, {0, 1, 2});
    looped.song->restartPosition = 1;
    for (int32_t p = 0; p < 3; ++p) looped.markRows(p, 0);
    looped.start();
    // The pairs are order then row: after order 2, playback goes back to the restart position at
    // order 1 rather than order 0.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0},
                                                               {2, 1}, {1, 0}, {1, 1}, {2, 0}};
    EXPECT_EQ(looped.playedRows(9, 0), expected);
}

TEST_F(ReplayerTest, SecondNoteCrossfadesThroughThePartnerVoice) {
    song.put(0, 0, 0, 49, 1);
    song.put(0, 1, 0, 61, 1);
    song.start();
    song.ticks(6);
    ASSERT_EQ(channelAt(0)->voice, voiceAt(0));
    // Tick 6 is the first tick of row 1, where the second note starts on partner voice 32.
    song.ticks(1);
    EXPECT_EQ(channelAt(0)->voice, voiceAt(32));
    // Note 61 is an octave above 49, so 16726 Hz; that is below 44100, so the whole part of the
    // step is 0 and the value is only the fraction.
    EXPECT_EQ(voiceAt(32)->stepFraction, uint32_t(16726ull * (1ull << 32) / 44100));
    EXPECT_EQ(voiceAt(0)->sample, sample);
    EXPECT_EQ(voiceAt(0)->volume, 0);
}

TEST_F(ReplayerTest, OutOfRangeNumbersPlaySilence) {
    song.put(0, 0, 0, 49, 9);  // instrument 9 of 1
    song.put(0, 0, 1, 96, 1);
    // Note 96 reads keymap entry 95; sample 7 of the instrument is empty, so the channel plays
    // emptySample.
    song.instrument(0).keymap[95] = 7;  // empty slot
    song.start();
    song.ticks(3);
    EXPECT_EQ(voiceAt(0)->sample, &emptySample);
    EXPECT_EQ(voiceAt(1)->sample, &emptySample);
    std::vector<float> block(2 * 10, 0.0f);
    // emptySample has no frames to read, so both voices stop in the first span and produce only
    // silence.
    mixSpan(block.data(), 10);  // stops them at once
    EXPECT_EQ(voiceAt(0)->sample, nullptr);
    EXPECT_EQ(voiceAt(1)->sample, nullptr);
    EXPECT_EQ(block, std::vector<float>(2 * 10, 0.0f));
}

TEST_F(ReplayerTest, BreakBeyondTheNextPatternReadsAnEmptyRow) {
    TestSong broken(1, {2, 4}, {0, 1});
    // The break parameter 0x10 names row 10, past the end of the next pattern's 4 rows.
    broken.put(0, 0, 0, 0, 0, kEffectPatternBreak, 0x10);  // D10 into a pattern of 4 rows
    broken.markRows(1, 0);
    broken.put(1, 0, 0, 0, 0, kEffectSetVolume, 40);
    broken.start();
    const std::vector<std::pair<int32_t, int32_t>> played = broken.playedRows(3, 0);
    EXPECT_EQ(played[1], std::make_pair(1, 0));  // row 10: nothing there, volume untouched
    EXPECT_EQ(played[2], std::make_pair(0, 0));  // then on to the next order
}

// Volume envelope (0,0) (4,64) (8,32): a rising line, a fall, and the last point holds.
void setEnvelope(Instrument& instrument, uint8_t type, uint8_t sustain = 0, uint8_t loopStart = 0,
                 uint8_t loopEnd = 0) {
    instrument.volumeEnvelope[0] = {0, 0};
    instrument.volumeEnvelope[1] = {4, 64};
    instrument.volumeEnvelope[2] = {8, 32};
    instrument.volumePoints = 3;
    instrument.volumeType = type;
    instrument.volumeSustain = sustain;
    instrument.volumeLoopStart = loopStart;
    instrument.volumeLoopEnd = loopEnd;
}

std::vector<int32_t> envelopeOutputs(TestSong& song, int32_t ticks) {
    // One entry per tick: each one runs a tick and then reads the envelope output of channel 0.
    std::vector<int32_t> outputs;
    for (int32_t i = 0; i < ticks; ++i) {
        songTick(song.song);
        outputs.push_back(channelAt(0)->volumeEnvelope.output);
    }
    return outputs;
}

TEST_F(ReplayerTest, VolumeEnvelopeRunsToItsLastPoint) {
    setEnvelope(song.instrument(0), 1);
    song.put(0, 0, 0, 49, 1);
    song.start();
    // The envelope rises 64 over 4 ticks (16 per tick), falls 32 over the next 4 (8 per tick),
    // then holds at 32 and reports stopped.
    const std::vector<int32_t> expected = {0, 16, 32, 48, 64, 56, 48, 40, 32, 32, 32};
    EXPECT_EQ(envelopeOutputs(song, 11), expected);
    EXPECT_TRUE(channelAt(0)->volumeEnvelope.stopped);
}

TEST_F(ReplayerTest, VolumeEnvelopeLoops) {
    // Flag 4 loops from point 1 to point 2: at x = 8 the output jumps back to point 1's 64 in the
    // same tick instead of reaching 32.
    setEnvelope(song.instrument(0), 1 | 4, 0, 1, 2);
    song.put(0, 0, 0, 49, 1);
    song.start();
    const std::vector<int32_t> expected = {0, 16, 32, 48, 64, 56, 48, 40, 64, 56, 48, 40, 64};
    EXPECT_EQ(envelopeOutputs(song, 13), expected);
}

TEST_F(ReplayerTest, SustainHoldsUntilKeyOffThenFadeoutRuns) {
    // Flag 2 holds at sustain point 1 (64) until the key off at tick 12; after that the envelope
    // falls on toward 32.
    setEnvelope(song.instrument(0), 1 | 2, 1);
    song.instrument(0).fadeout = 0x1000;
    song.put(0, 0, 0, 49, 1);
    song.put(0, 2, 0, 255, 0);  // key off at tick 12
    song.start();
    const std::vector<int32_t> expected = {0, 16, 32, 48, 64, 64, 64, 64, 64, 64, 64, 64, 64, 56, 48, 40, 32, 32};
    EXPECT_EQ(envelopeOutputs(song, 18), expected);
    // The fadeout takes 0x1000 off 65536 on each tick from the key off on, over six ticks here,
    // leaving 40960.
    EXPECT_EQ(channelAt(0)->fadeoutVolume, 65536 - 6 * 0x1000);
    // Volume = 64 x 32 x 40960 x 64 x 255 / 2^35.
    EXPECT_EQ(voiceAt(0)->volume, 39);
}

TEST_F(ReplayerTest, KeyOffWithoutEnvelopeSilencesAtOnce) {
    song.put(0, 0, 0, 49, 1);
    song.put(0, 1, 0, 255, 0);
    song.start();
    song.ticks(6);
    // Without an envelope, a key off on row 1 drops the volume to 0 on its first tick (tick 6),
    // but the voice keeps running.
    EXPECT_EQ(voiceAt(0)->volume, 127);
    song.ticks(1);
    EXPECT_EQ(voiceAt(0)->volume, 0);
    EXPECT_EQ(voiceAt(0)->sample, sample);  // still running, silent
}

TEST_F(ReplayerTest, PanningEnvelopeMovesThePanWithinItsRoom) {
    Instrument& instrument = song.instrument(0);
    instrument.panningEnvelope[0] = {0, 64};
    instrument.panningEnvelope[1] = {2, 0};
    instrument.panningPoints = 2;
    instrument.panningType = 1;
    // Envelope value 32 is the center: the points go 64, 32 and 0 on successive ticks, and the pan
    // moves 232, 200 and 168 around the sample pan of 200.
    sample->pan = 200;  // room 128 - 72 = 56: 56 / 32 = 1 per envelope unit
    song.put(0, 0, 0, 49, 1);
    song.start();
    song.ticks(1);
    EXPECT_EQ(voiceAt(0)->pan, 232);
    song.ticks(1);
    EXPECT_EQ(voiceAt(0)->pan, 200);
    song.ticks(1);
    EXPECT_EQ(voiceAt(0)->pan, 168);
}

TEST_F(ReplayerTest, AutoVibratoWaveforms) {
    // Depth 64 makes the period delta the waveform value itself; rate 32 steps 1/8 turn a tick.
    const struct {
        uint8_t type;
        // With rate 32, one tick is 32 of 256 steps; tick 1 is at 32 (an eighth of a turn) and
        // tick 5 is at 160.
        int32_t atTick1, atTick5;  // positions 32 and 160
    } cases[] = {{0, 45, -45}, {1, 64, -64}, {2, -16, 48}, {3, 16, -48}};
    for (const auto& c : cases) {
        TestSong vibrato(1, {8}, {0});
        vibrato.setSample(0, makeConstantSample(100, 1));
        Instrument& instrument = vibrato.instrument(0);
        instrument.vibratoType = c.type;
        instrument.vibratoDepth = 64;
        instrument.vibratoRate = 32;
        vibrato.put(0, 0, 0, 49, 1);
        vibrato.start();
        vibrato.ticks(2);
        EXPECT_EQ(channelAt(0)->periodDelta, c.atTick1) << int(c.type);
        vibrato.ticks(4);
        EXPECT_EQ(channelAt(0)->periodDelta, c.atTick5) << int(c.type);
    }
}

TEST_F(ReplayerTest, AutoVibratoSweepsIn) {
    Instrument& instrument = song.instrument(0);
    instrument.vibratoType = 1;
    instrument.vibratoDepth = 64;
    instrument.vibratoSweep = 4;
    song.put(0, 0, 0, 49, 1);
    song.start();
    std::vector<int32_t> deltas;
    for (int32_t i = 0; i < 6; ++i) {
        song.ticks(1);
        deltas.push_back(channelAt(0)->periodDelta);
    }
    // Sweep 4 brings the depth in over 4 ticks, 64 / 4 = 16 per tick; the square wave makes the
    // delta equal to the current depth.
    EXPECT_EQ(deltas, (std::vector<int32_t>{0, 16, 32, 48, 64, 64}));
}

TEST_F(ReplayerTest, PlaybackRendersThroughMixSpan) {
    // The audio output's loop: ticks at tick boundaries, spans in between.
    song.put(0, 0, 0, 49, 1, kEffectSetVolume, 64);
    song.start();
    std::vector<float> block(884 * 2, 0.0f);
    // A tick runs only when the frames left reach 0, and no span crosses a tick boundary.
    int32_t left = song.song->samplesToTick;
    for (int32_t done = 0; done < 884;) {
        if (left == 0) {
            songTick(song.song);
            left = song.song->samplesPerTick;
        }
        const int32_t n = std::min(left, 884 - done);
        mixSpan(block.data() + 2 * done, n);
        done += n;
        left -= n;
    }
    // 884 frames is one 882-frame tick plus 2 frames of the next, so 880 frames remain.
    EXPECT_EQ(left, 882 - 2);
    // Set volume 64 gives a voice volume of 127, so the gains are 63 at pan 128; the first frame
    // is silent because the gains ramp up from 0.
    const float settled = 1000.0f * 63.0f / 255.0f;
    EXPECT_FLOAT_EQ(block[2 * 883], settled);
    EXPECT_FLOAT_EQ(block[2 * 883 + 1], settled);
    EXPECT_FLOAT_EQ(block[0], 0.0f);  // fades in
}

TEST(HostileSong, RandomCellsAndInstrumentsPlaySafely) {
    // Every effect with random parameters, notes and instrument numbers out of range,
    // orders past the patterns, an empty pattern, envelopes with wild points: playback
    // must stay in bounds and free of overflow (checked under the sanitizers) and finite.
    std::mt19937 random(1234);
    // byte(n) gives a value from 0 to n - 1.
    auto byte = [&random](int32_t below) { return uint8_t(random() % uint32_t(below)); };
    // Four channels and patterns of 0, 3 and 64 rows; order 9 and restart position 40 point past
    // what exists.
    TestSong song(4, {0, 3, 64}, {2, 1, 0, 2, 9, 1}, 3);
    song.song->restartPosition = 40;
    song.song->patternSlots = 3;
    song.setSample(0, makeSample({100, -2000, 3000, -4000, 5000, 0, 7}, kLoopPingPong, 0, 7));
    song.setSample(1, makeSample({30000, -30000, 30000, -30000}, kLoopForward, 0, 4));
    song.setSample(2, makeSample({1, 2, 3}));
    for (int32_t i = 0; i < 3; ++i) {
        Instrument& instrument = song.instrument(i);
        for (uint8_t& slot : instrument.keymap) slot = byte(20);
        for (int32_t p = 0; p < 12; ++p) {
            instrument.volumeEnvelope[p] = {uint16_t(random() % 40), uint16_t(random())};
            instrument.panningEnvelope[p] = {uint16_t(random() % 40), uint16_t(random())};
        }
        instrument.volumePoints = byte(20);
        instrument.panningPoints = byte(20);
        instrument.volumeType = byte(8);
        instrument.panningType = byte(8);
        instrument.volumeSustain = byte(14);
        instrument.volumeLoopStart = byte(14);
        instrument.volumeLoopEnd = byte(14);
        instrument.panningSustain = byte(14);
        instrument.panningLoopStart = byte(14);
        instrument.panningLoopEnd = byte(14);
        instrument.vibratoType = byte(8);
        instrument.vibratoSweep = byte(256);
        instrument.vibratoDepth = byte(256);
        instrument.vibratoRate = byte(256);
        instrument.fadeout = uint16_t(random());
    }
    for (int32_t p = 1; p < 3; ++p)
        for (int32_t r = 0; r < song.song->patterns[p].rows; ++r)
            for (int32_t c = 0; c < 4; ++c) song.put(p, r, c, byte(256), byte(12), byte(40), byte(256), byte(256));
    song.start();
    std::vector<float> block(2 * 4000, 0.0f);
    for (int32_t tick = 0; tick < 4000; ++tick) {
        songTick(song.song);
        // Each tick's span has to fit in the 4000-frame block.
        ASSERT_GT(song.song->samplesPerTick, 0);
        ASSERT_LE(song.song->samplesPerTick, 4000);
        std::fill(block.begin(), block.end(), 0.0f);
        mixSpan(block.data(), song.song->samplesPerTick);
        for (float value : block) ASSERT_TRUE(std::isfinite(value)) << tick;
    }
}

TEST(LoadedSong, PlaysFromTheLoader) {
    // A written module through the loader: an 8-bit square wave looped forward, C-4 at
    // volume 32 with a key off on row 2 (no envelope: silent from that row on).
    XmSongDesc desc;
    desc.channels = 2;
    desc.orders = {0};
    XmPatternDesc& pattern = desc.addPattern(4);
    // Volume column 0x30 sets volume 32, and note 97 is a key off.
    pattern.at(0, 0) = {49, 1, 0x30, 0, 0};
    pattern.at(2, 0) = {97, 0, 0, 0, 0};
    std::vector<int8_t> square(64);
    for (size_t i = 0; i < square.size(); ++i) square[i] = i < 32 ? 64 : -64;
    XmSampleDesc& sample = desc.addInstrument("square").addSample8(square);
    sample.loopMode = kXmLoopForward;
    sample.loopStart = 0;
    sample.loopLength = 64;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writeXm(desc, bytes));
    SongPtr song = loadXmBytes(bytes);
    ASSERT_NE(song, nullptr);

    initMixer(44100);
    resetSongPlayback(song.get());
    std::vector<float> mix(2 * 884 * 20, 0.0f);
    int32_t left = song->samplesToTick;
    for (int32_t done = 0; done < 884 * 20;) {
        if (left == 0) {
            // The loaded song's own tick entry drives playback, rather than songTick.
            song->tickEntry(testPlayer(), song.get());
            left = song->samplesPerTick;
        }
        const int32_t n = std::min(left, 884 * 20 - done);
        mixSpan(mix.data() + 2 * done, n);
        done += n;
        left -= n;
    }
    // Volume 32 of 64 at pan 128: voice volume 63, gains 31 / 255 on both sides.
    float peak = 0.0f;
    // The search skips the first 200 frames, where the 128-frame ramp is still running, and stops
    // before the key off; 8-bit frames of 64 play as 64 x 256.
    for (int32_t frame = 200; frame < 6 * 882; ++frame) peak = std::max(peak, std::fabs(mix[2 * frame]));
    EXPECT_FLOAT_EQ(peak, 64.0f * 256.0f * 31.0f / 255.0f);
    // Row 2 begins at tick 12; 200 frames later the 128-frame fade-out has finished, so every
    // sample after that must be exactly 0.
    for (int32_t frame = 12 * 882 + 200; frame < 884 * 20; ++frame) ASSERT_EQ(mix[2 * frame], 0.0f) << frame;
}

}  // namespace
