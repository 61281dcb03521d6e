// The mixer: steps and tick lengths, gains and their ramps, loops, interpolation and voice hand-over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "xmPlaybackFixtures.h"

namespace {

// Each test starts from a mixer set up at 44100 Hz, and every sample passed through own() is freed
// when the test ends, so a test can build as many samples as it needs without freeing them itself.
class MixerTest : public ::testing::Test {
protected:
    void SetUp() override { initMixer(44100); }
    void TearDown() override {
        for (Sample* sample : samples) freeSample(sample);
    }
    Sample* own(Sample* sample) {
        samples.push_back(sample);
        return sample;
    }
    // The buffer holds two zeroed floats per frame, and mixSpan fills exactly `frames` frames of
    // it; leftOf then takes the left channel from the result.
    std::vector<float> mix(int32_t frames) {
        std::vector<float> buffer(size_t(frames) * 2, 0.0f);
        mixSpan(buffer.data(), frames);
        return buffer;
    }
    std::vector<Sample*> samples;
};

TEST(MixerSetup, RampLengthFollowsTheRate) {
    // The ramp length scales with the rate from 128 steps at 44100 Hz and truncates: 22050 gives
    // 64, and 48000 gives 128 x 48000 / 44100 = 139.3, so 139.
    const struct { int32_t rate, rampSteps; } cases[] = {{44100, 128}, {22050, 64}, {48000, 139}};
    for (const auto& c : cases) {
        initMixer(c.rate);
        EXPECT_EQ(mixRate(), c.rate);
        EXPECT_EQ(rampSteps(), c.rampSteps);
        EXPECT_FLOAT_EQ(rampReciprocal(), 1.0f / float(c.rampSteps));
        // Voice 200 is checked after each initMixer to show that voices that far up the table also
        // get their index and a forward direction.
        EXPECT_EQ(voiceAt(200)->index, 200);
        EXPECT_EQ(voiceAt(200)->direction, kForward);
    }
}

TEST(MixerSetup, TempoGivesWholeFramesPerTick) {
    // Frames per tick are 44100 x 2.5 / bpm, truncated to whole frames: 125 BPM gives 882, 100
    // gives 1102.5 and so 1102, 64 gives 1722.6 and so 1722, and 22050 Hz at 125 gives 441.
    const struct {
        int32_t rate, bpm, frames;
    } cases[] = {{44100, 125, 882}, {44100, 100, 1102}, {44100, 150, 735}, {44100, 64, 1722},
                 {44100, 33, 3340}, {44100, 255, 432},  {22050, 125, 441}};
    Song song{};
    for (const auto& c : cases) {
        initMixer(c.rate);
        setTempo(&song, c.bpm);
        EXPECT_EQ(song.samplesPerTick, c.frames) << c.bpm << " BPM at " << c.rate;
        EXPECT_EQ(song.bpm, c.bpm);
    }
    initMixer(44100);
    setTempo(&song, 0);  // no tick length: the format's default
    EXPECT_EQ(song.bpm, 125);
    EXPECT_EQ(song.samplesPerTick, 882);
}

TEST_F(MixerTest, FrequencyBecomesA3232Step) {
    // The step is hertz x 2^32 / 44100, split into a whole part and a 32-bit fraction: 44100 Hz
    // gives exactly 1, and 110250 Hz gives 2.5, which is 2 with a fraction of 0x80000000; 50 and
    // -5 give the same fraction as 100 (2^32 / 441), so anything below 100 Hz is treated as 100.
    const struct {
        int32_t hertz;
        int32_t stepInt;
        uint32_t stepFraction;
    } cases[] = {
        {8363, 0, 0x308C1011u}, {44100, 1, 0},      {88200 + 22050, 2, 0x80000000u},
        {50, 0, 9739154u},      {100, 0, 9739154u}, {-5, 0, 9739154u},
    };
    for (const auto& c : cases) {
        Voice* voice = voiceAt(0);
        setVoiceFrequency(voice, c.hertz);
        EXPECT_EQ(voice->stepInt, c.stepInt) << c.hertz;
        EXPECT_EQ(voice->stepFraction, c.stepFraction) << c.hertz;
    }
}

TEST_F(MixerTest, VolumeAndPanSetTheGainTargets) {
    // The left target is volume x pan / 255 and the right is volume x (255 - pan) / 255, both
    // truncated: volume 64 at pan 200 gives 50.2, so 50, and 64 x 55 / 255 = 13.8, so 13; pan 255
    // is fully left.
    const struct {
        int32_t volume, pan, left, right;
    } cases[] = {{127, 255, 127, 0}, {127, 0, 0, 127}, {127, 128, 63, 63}, {64, 200, 50, 13}, {253, 255, 253, 0}};
    for (const auto& c : cases) {
        Voice* voice = voiceAt(1);
        setVoiceVolume(voice, c.volume);  // before the pan: the targets follow the later call too
        setVoicePan(voice, c.pan);
        EXPECT_EQ(voice->leftTarget, c.left);
        EXPECT_EQ(voice->rightTarget, c.right);
        // Setting the same volume again after the pan must leave the targets as they are, so the
        // targets depend on both values and not on which was set last.
        setVoiceVolume(voice, c.volume);
        EXPECT_EQ(voice->leftTarget, c.left);
        EXPECT_EQ(voice->rightTarget, c.right);
    }
}

TEST_F(MixerTest, LoopsPlayTheirFramesInOrder) {
    const struct {
        const char* name;
        uint8_t mode;
        std::vector<float> expected;
    } cases[] = {
        {"none", kLoopNone, {0, 100, 200, 300, 400, 500, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"forward", kLoopForward, {0, 100, 200, 300, 400, 500, 200, 300, 400, 500, 200, 300, 400, 500, 200, 300}},
        // The turn at the end sits a hair before the end (the 32.32 reflection), so the top
        // frame sounds twice and the way down reads each frame from just below the next.
        {"ping-pong", kLoopPingPong, {0, 100, 200, 300, 400, 500, 500, 500, 400, 300, 200, 300, 400, 500, 500, 500}},
    };
    for (const auto& c : cases) {
        initMixer(44100);
        // Six frames with a loop from frame 2 over 4 frames; volume 255 at pan 255 gives a left
        // gain of 255 / 255, so each left output equals the frame it reads.
        Sample* sample = own(makeSample({0, 100, 200, 300, 400, 500}, c.mode, 2, 4));
        settledVoice(5, sample, 255, 255);
        const std::vector<float> left = leftOf(mix(16));
        ASSERT_EQ(left.size(), c.expected.size());
        for (size_t i = 0; i < left.size(); ++i) EXPECT_NEAR(left[i], c.expected[i], 1e-3) << c.name << " frame " << i;
    }
}

TEST_F(MixerTest, SampleWithoutLoopStopsAtItsEnd) {
    // Ten frames at one frame per output frame: after 6 output frames the voice sits at frame 6
    // and still holds its sample.
    Sample* sample = own(makeSample({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    Voice* voice = settledVoice(0, sample, 255, 255);
    std::vector<float> buffer(2 * 6, 0.0f);
    mixSpan(buffer.data(), 6);
    EXPECT_EQ(voice->sample, sample);
    EXPECT_EQ(voice->positionInt, 6);
    std::vector<float> rest(2 * 8, 0.0f);
    // The next 8 frames read frames 7 to 10, then the voice drops its sample, resets its position
    // to 0 and adds nothing more.
    mixSpan(rest.data(), 8);
    EXPECT_EQ(voice->sample, nullptr);
    EXPECT_EQ(voice->positionInt, 0);
    EXPECT_EQ(voice->positionFraction, 0u);
    const std::vector<float> expected = {7, 8, 9, 10, 0, 0, 0, 0};
    EXPECT_EQ(leftOf(rest), expected);
}

TEST_F(MixerTest, EmptySampleStopsWithoutReadingAFrame) {
    Voice* voice = settledVoice(0, &emptySample, 255, 255);
    const std::vector<float> left = leftOf(mix(4));
    EXPECT_EQ(voice->sample, nullptr);
    EXPECT_EQ(left, std::vector<float>(4, 0.0f));
}

TEST_F(MixerTest, InterpolatesBetweenFrames) {
    Sample* sample = own(makeSample({0, 1000, 2000, 3000}, kLoopNone));
    Voice* voice = settledVoice(0, sample, 255, 255);
    // 22050 Hz is a step of 0.5, so every second output lands midway between two frames and gets
    // their average (500 between 0 and 1000).
    setVoiceFrequency(voice, 22050);  // half a frame per output frame
    const std::vector<float> left = leftOf(mix(6));
    const std::vector<float> expected = {0, 500, 1000, 1500, 2000, 2500};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(left[i], expected[i], 1e-2) << i;
}

TEST_F(MixerTest, GainChangeRampsOverRampSteps) {
    Sample* sample = own(makeConstantSample(64, 1000));
    // The voice starts with settled gains of 0; a volume of 127 at pan 255 then sets a left target
    // of 127 and a right target of 0.
    Voice* voice = settledVoice(0, sample, 0, 255);
    setVoiceVolume(voice, 127);  // targets 127 / 0, gains still at 0
    const std::vector<float> left = leftOf(mix(200));
    EXPECT_EQ(voice->rampFramesLeft, 0);
    // The ramp gains are kept scaled by 256, so a finished ramp to 127 reads 127 x 256.
    EXPECT_EQ(voice->rampLeft, 127 * 256);
    EXPECT_EQ(voice->rampRight, 0);
    const float settled = 1000.0f * (127.0f / 255.0f);
    EXPECT_EQ(left[0], 0.0f);
    // At 44100 Hz the ramp takes 128 frames: frame i plays at i / 128 of the settled level, frame
    // 0 is silent, and frame 128 onward is flat.
    for (int i = 1; i < 128; ++i) {
        EXPECT_NEAR(left[i], settled * float(i) / 128.0f, 0.05f) << i;
    }
    for (int i = 128; i < 200; ++i) EXPECT_FLOAT_EQ(left[i], settled) << i;
}

TEST_F(MixerTest, SpanOverAShortRampIsRampedThenFlat) {
    Sample* sample = own(makeConstantSample(64, 1000));
    Voice* voice = settledVoice(0, sample, 0, 255);
    setVoiceVolume(voice, 127);
    // 28 of the 128 ramp frames are used up, so 100 remain for the next span.
    mix(28);
    ASSERT_EQ(voice->rampFramesLeft, 100);
    const std::vector<float> left = leftOf(mix(884));
    const float settled = 1000.0f * (127.0f / 255.0f);
    for (int i = 0; i < 100; ++i) EXPECT_LT(left[i], settled) << i;
    EXPECT_GT(left[99], left[0]);
    for (int i = 100; i < 884; ++i) ASSERT_FLOAT_EQ(left[i], settled) << i;
    EXPECT_EQ(voice->rampLeft, 127 * 256);
}

TEST_F(MixerTest, RampContinuesAcrossSpansWhileTargetsHold) {
    Sample* sample = own(makeConstantSample(64, 1000));
    Voice* voice = settledVoice(0, sample, 0, 255);
    setVoiceVolume(voice, 127);
    const std::vector<float> whole = leftOf(mix(128));
    // The voice is reset to the same starting state and set back to frame 0, so the split render
    // reads the same frames as the whole one.
    settledVoice(0, sample, 0, 255);
    voice->positionInt = 0;
    setVoiceVolume(voice, 127);
    std::vector<float> pieces;
    // The pieces add up to the same 128 frames (3 + 50 + 75), so the ramp has to carry its
    // progress across span boundaries.
    for (int32_t span : {3, 50, 75}) {
        const std::vector<float> part = leftOf(mix(span));
        pieces.insert(pieces.end(), part.begin(), part.end());
    }
    ASSERT_EQ(pieces.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) EXPECT_NEAR(pieces[i], whole[i], 0.1f) << i;
}

TEST_F(MixerTest, NewNoteMovesToThePartnerVoiceAndTheOldOneFadesOut) {
    Sample* oldNote = own(makeConstantSample(1000, 1000));
    Sample* newNote = own(makeConstantSample(1000, -1000));
    Voice* voice = settledVoice(3, oldNote, 127, 255);
    voice->positionInt = 40;
    voice->startOffset = 7;

    // A voice that is already playing hands the new note to a partner 32 slots away (3 to 35 here,
    // and 35 back to 3 below); the old voice keeps its sample and position, but its volume and
    // targets drop to 0.
    Voice* used = startVoice(voice, newNote);
    ASSERT_EQ(used, voiceAt(35));
    EXPECT_EQ(used->index, 35);
    EXPECT_EQ(used->sample, newNote);
    // The start offset of 7 becomes the new voice's position and is then cleared on the copy; its
    // ramp gain starts at 0, so the new note fades in.
    EXPECT_EQ(used->positionInt, 7);
    EXPECT_EQ(used->startOffset, 0u);
    EXPECT_EQ(used->volume, 127);  // settings travel with the copy
    EXPECT_EQ(used->rampLeft, 0);
    EXPECT_EQ(voice->sample, oldNote);
    EXPECT_EQ(voice->positionInt, 40);
    EXPECT_EQ(voice->volume, 0);
    EXPECT_EQ(voice->leftTarget, 0);

    // The old note fades out while the new one fades in: the sum goes from +gain to -gain.
    const std::vector<float> left = leftOf(mix(200));
    EXPECT_NEAR(left[0], 1000.0f * 127.0f / 255.0f, 0.5f);
    // Halfway through the 128-frame ramp, the old note at +g x 64/128 and the new one at -g x
    // 64/128 cancel out.
    EXPECT_NEAR(left[64], 0.0f, 10.0f);
    EXPECT_NEAR(left[199], -1000.0f * 127.0f / 255.0f, 0.5f);
    EXPECT_EQ(voice->sample, oldNote);  // keeps running silently

    EXPECT_EQ(startVoice(used, oldNote), voiceAt(3));  // and back again
}

TEST_F(MixerTest, StartOffsetBeyondTheLoopStartsAtZero) {
    // Four frames with a loop from frame 1 over 2 frames, so the loop ends at frame 3, inside the
    // sample's length.
    Sample* sample = own(makeSample({1, 2, 3, 4}, kLoopForward, 1, 2));
    Voice* voice = voiceAt(9);
    voice->startOffset = 3;
    // The voice is idle, so it starts in place; an offset of 3 reaches the loop end and falls back
    // to frame 0.
    EXPECT_EQ(startVoice(voice, sample), voice);
    EXPECT_EQ(voice->positionInt, 0);
    // The sample is cleared so that startVoice treats the voice as idle again and doesn't move it
    // to the partner; an offset of 2, still before the loop end, is kept.
    voice->sample = nullptr;
    voice->startOffset = 2;
    startVoice(voice, sample);
    EXPECT_EQ(voice->positionInt, 2);
    rewindVoice(voice);
    EXPECT_EQ(voice->positionInt, 0);
}

TEST_F(MixerTest, SpansAndBlocksGiveTheSameOutput) {
    // Cutting a render into spans (as tick boundaries do) must not change a single sample
    // while the gains are settled.
    Sample* forward = own(makeSample({0, 900, -700, 1200, 300, -1500, 800, 100, -50}, kLoopForward, 3, 5));
    Sample* pingPong = own(makeSample({0, 900, -700, 1200, 300, -1500, 800, 100, -50}, kLoopPingPong, 2, 6));
    // Each run starts a fresh mixer with two settled voices at odd frequencies, so their positions
    // keep landing on different fractions.
    auto play = [&](const std::vector<int32_t>& spans) {
        initMixer(44100);
        setVoiceFrequency(settledVoice(0, forward, 100, 60), 30011);
        setVoiceFrequency(settledVoice(1, pingPong, 90, 200), 61003);
        std::vector<float> out;
        for (int32_t span : spans) {
            std::vector<float> part = mix(span);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };
    const std::vector<float> whole = play({1000});
    // The spans add up to the same 1000 frames as the single block.
    const std::vector<float> pieces = play({1, 2, 127, 300, 70, 500});
    EXPECT_EQ(whole, pieces);
}

TEST_F(MixerTest, LoopsStartingAtFrameZeroNeverReadBeforeTheData) {
    // Odd steps make the 32.24 end estimate and the dropped fraction bit leave a voice a
    // hair below frame 0 before it turns or wraps; that frame must read as silence.
    Sample* pingPong = own(makeSample({3000, -3000, 2000, -2000, 1000}, kLoopPingPong, 0, 5));
    Sample* forward = own(makeSample({3000, -3000, 2000, -2000, 1000}, kLoopForward, 0, 5));
    // The frequencies run from under one frame per output frame to about nine, in steps of 997 Hz,
    // so the turn and wrap points fall on many different fractions.
    for (int32_t hertz = 40000; hertz < 400000; hertz += 997) {
        initMixer(44100);
        setVoiceFrequency(settledVoice(0, pingPong, 127, 128), hertz);
        setVoiceFrequency(settledVoice(1, forward, 127, 128), hertz + 3);
        const std::vector<float> out = mix(257);
        // Two voices whose frames are at most 3000 in size and whose gains are at most 1 can't go
        // beyond 6000 together, so any larger value means data was read from outside the sample.
        for (float value : out) ASSERT_LE(std::fabs(value), 3000.0f * 2.0f) << hertz;
        // Both voices loop, so neither one may ever stop.
        ASSERT_NE(voiceAt(0)->sample, nullptr);
        ASSERT_NE(voiceAt(1)->sample, nullptr);
    }
}

// Mixing a span in two parts (voices below a slot, then the rest from a copy of their
// state) must give mixSpan's bits, and voices moved on without mixing must end where
// mixing leaves them: ramps to new gains, new notes beside fading ones, loops of each
// kind and a sample that runs out.
TEST_F(MixerTest, VoicesMixedInTwoPartsGiveMixSpansBitsAndState) {
    const std::initializer_list<int16_t> frames = {3000, -12000, 7000, 20000, -32768, 32767, 150, -9000, 4000};
    Sample* forward = own(makeSample(frames, kLoopForward, 2, 6));
    Sample* pingPong = own(makeSample(frames, kLoopPingPong, 1, 7));
    Sample* once = own(makeSample(frames));
    const Sample* kinds[] = {forward, pingPong, once};
    // Nine voices, three of each loop kind, each with its own volume, pan and frequency; voice 0
    // starts with a fraction of 0, and the others each get a different one.
    for (int v = 0; v < 9; ++v) {
        setVoiceFrequency(settledVoice(v, kinds[v % 3], 30 + 11 * v, 25 * v), 9000 + 7919 * v);
        voiceAt(v)->positionFraction = 0x9E3779B9u * uint32_t(v);
    }
    const int32_t spans[] = {1, 7, 64, 127, 300, 883};
    XmPlayer& player = testPlayer();
    for (int round = 0; round < 30; ++round) {
        // Every fourth round, starting at round 1, sets a new volume on one voice, so some spans
        // begin partway through a ramp.
        if (round % 4 == 1) setVoiceVolume(voiceAt(round % 9), (round * 37) % 128);
        // Every sixth round, starting at round 3, starts a note on a voice that is already
        // playing, so it moves to its partner while the old one fades out.
        if (round % 6 == 3) setVoiceFrequency(startVoice(voiceAt(round % 9), kinds[round % 3]), 22050 + 101 * round);
        const int32_t span = spans[round % std::size(spans)];
        // Every fifth round splits at kMixedVoices, so the upper part mixes no voices; the other
        // rounds split somewhere in the first 40 voices.
        const int32_t split = round % 5 == 0 ? kMixedVoices : (round * 7) % 40;
        XmPlayer lower = player;
        XmPlayer upper = player;
        std::vector<float> parts(size_t(span) * 2, 0.0f);
        // Both halves write into the same buffer, which must end up matching mixSpan bit for bit:
        // lower mixes the voices below the split and only advances the rest, while upper mixes the
        // voices from the split onward.
        mixVoices(lower, parts.data(), span, 0, split);
        advanceVoices(lower, span, split, kMixedVoices);
        mixVoices(upper, parts.data(), span, split, kMixedVoices);
        // mix() advances the real player, and that state is what both copies are compared against.
        const std::vector<float> whole = mix(span);
        ASSERT_EQ(std::memcmp(parts.data(), whole.data(), whole.size() * sizeof(float)), 0) << round;
        ASSERT_EQ(std::memcmp(lower.voices, player.voices, sizeof(Voice) * kMixedVoices), 0) << round;
        ASSERT_EQ(
            std::memcmp(upper.voices + split, player.voices + split, sizeof(Voice) * size_t(kMixedVoices - split)), 0)
            << round;
    }
    // Voice 2 got the unlooped sample (2 % 3), so after 30 rounds it must have run to its end.
    EXPECT_EQ(voiceAt(2)->sample, nullptr) << "the unlooped sample ran out";
}

TEST_F(MixerTest, EveryKernelGivesTheScalarLoopsBits) {
    // Full-range frames, pitches from a crawl to many frames per output frame (steps whose
    // fraction wraps at every frame among them), all loop kinds, both directions, odd and
    // even spans, ramps and settled gains: each kernel this processor runs must give the
    // scalar loop's output bit for bit.
    std::vector<int16_t> frames(5003);
    // A fixed linear congruential generator fills the frames with the top 16 bits of its state, so
    // every run gets the same data.
    uint32_t state = 12345;
    for (int16_t& frame : frames) {
        state = state * 1664525u + 1013904223u;
        frame = int16_t(state >> 16);
    }
    // Both extremes of the 16-bit range are placed side by side, so interpolation has to cover the
    // full span between them.
    frames[17] = -32768;
    frames[18] = 32767;
    const uint8_t loopModes[] = {kLoopForward, kLoopPingPong, kLoopNone};
    std::vector<Sample*> voiceSamples;
    for (int v = 0; v < 24; ++v) {
        Sample* sample = own(makeSample({0}, loopModes[v % 3], 0, 1));
        std::free(sample->data);
        // The data is reallocated with 8 zeroed frames past the end, so reads just past the loop
        // end stay inside the buffer.
        sample->data = static_cast<int16_t*>(std::calloc(frames.size() + 8, sizeof(int16_t)));
        std::memcpy(sample->data, frames.data(), frames.size() * sizeof(int16_t));
        sample->length = uint32_t(frames.size());
        sample->loopStart = uint32_t(7 * v + 1);
        // The loop ends v frames before the end of the sample: for v = 3 it starts at 22 and runs
        // 5003 - 22 - 3 = 4978 frames, ending at 5000.
        sample->loopLength = sample->length - sample->loopStart - uint32_t(v);
        const uint32_t end = sample->loopStart + sample->loopLength;
        // The frame at the loop end is given the value that playback reads after the end: the last
        // loop frame for ping-pong, and the loop start for forward.
        sample->data[end] = sample->loopMode == kLoopPingPong ? sample->data[end - 1] : sample->data[sample->loopStart];
        // Unlooped samples get a loop that covers the whole sample.
        if (sample->loopMode == kLoopNone) sample->loopStart = 0, sample->loopLength = sample->length;
        voiceSamples.push_back(sample);
    }
    // The frequencies include exact multiples of 44100 and values one above or below them, up to a
    // step just under 17 frames.
    const int32_t hertz[] = {100,   4410,  22051,  44100,  44101,  65535,
                             88199, 88200, 131071, 300007, 441000, 44100 * 17 - 1};
    const int32_t spans[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 64, 127, 441, 882, 883, 884};
    auto render = [&](MixKernel kernel) {
        initMixer(44100);
        testPlayer().mixKernel = kernel;
        for (int v = 0; v < 24; ++v) {
            Voice* voice = settledVoice(v, voiceSamples[size_t(v)], 20 + 9 * v, 11 * v);
            // Voices 12 to 23 reuse the list 1 Hz higher, so no two voices share a step.
            setVoiceFrequency(voice, hertz[v % std::size(hertz)] + v / int(std::size(hertz)));
            voice->positionInt = 5 * v;
            voice->positionFraction = 0x9E3779B9u * uint32_t(v);
        }
        std::vector<float> out;
        for (int round = 0; round < 40; ++round) {
            // Every fifth round, starting at round 2, every third voice gets a new volume, so the
            // kernels also have to match through ramps.
            if (round % 5 == 2) {
                for (int v = 0; v < 24; v += 3) setVoiceVolume(voiceAt(v), (round * 7 + v) % 100);
            }
            const std::vector<float> part = mix(spans[size_t(round) % std::size(spans)]);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };
    const std::vector<float> scalar = render(MixKernel::kScalar);
    for (MixKernel kernel : {MixKernel::kSse2, MixKernel::kAvx2, MixKernel::kAvx512}) {
        // Kernels the processor can't run are skipped rather than failed.
        if (!mixKernelRuns(kernel)) continue;
        const std::vector<float> wide = render(kernel);
        ASSERT_EQ(wide.size(), scalar.size());
        EXPECT_EQ(std::memcmp(wide.data(), scalar.data(), scalar.size() * sizeof(float)), 0) << int(kernel);
    }
    initMixer(44100);
}

}  // namespace
