// "laubwald" as the show plays it: written by the generator, loaded and rendered by our
// own XM code. It must last the whole show before it loops, turn where the acts turn, and
// follow the story's dynamics without clipping.
#include <gtest/gtest.h>

#include <cstring>

#include "Show/timeline.h"
#include "Xm/Xm.h"
#include "laubwald.h"
#include "musicRender.h"

namespace {

const std::vector<uint8_t>& moduleBytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out;
        EXPECT_TRUE(writeXm(composeLaubwald(), out));
        return out;
    }();
    return bytes;
}

}  // namespace

TEST(ContentMusic, LoadsWithChannelsAndMostlyOggSamples) {
    Song* song = loadModuleFromMemory(moduleBytes());
    ASSERT_NE(song, nullptr);
    EXPECT_GE(song->channelCount, 6);
    EXPECT_EQ(song->flags & 1, 1) << "linear frequency table";
    int samples = 0, compressed = 0;
    for (int i = 0; i < song->instrumentCount; ++i) {
        const Instrument& instrument = song->instruments[i];
        for (int s = 0; s < instrument.sampleCount; ++s) {
            ++samples;
            compressed += instrument.samples[s]->compressed;
            EXPECT_GT(instrument.samples[s]->length, 0u);
        }
        EXPECT_TRUE(instrument.volumeType & 1) << "instrument " << i + 1 << " shapes its notes";
    }
    EXPECT_GE(samples, 6);
    EXPECT_GE(2 * compressed, samples);
    freeSong(song);
    EXPECT_LT(moduleBytes().size(), 200u * 1024) << "keep Data.rar small";
}

TEST(ContentMusic, PlaysTheWholeShowBeforeLoopingAndTurnsWithTheActs) {
    Song* song = loadModuleFromMemory(moduleBytes());
    ASSERT_NE(song, nullptr);
    const XmPlayerPtr player = createXmPlayer();
    initMixer(*player, 44100);
    resetSongPlayback(*player, song);
    // Run the replayer tick by tick, as the audio output does, and note when each order
    // entry starts and when the song goes back to an earlier one.
    double seconds = 0, loopsAt = -1;
    std::vector<double> orderStarts(size_t(song->songLength), -1);
    int32_t previousOrder = -1;
    for (int guard = 0; guard < 100000 && loopsAt < 0; ++guard) {
        songTick(*player, song);
        if (song->orderPosition != previousOrder) {
            if (song->orderPosition < previousOrder)
                loopsAt = seconds;
            else
                orderStarts[size_t(song->orderPosition)] = seconds;
            previousOrder = song->orderPosition;
        }
        seconds += double(song->samplesPerTick) / 44100.0;
    }
    freeSong(song);
    EXPECT_GE(loopsAt, kShowEnd);
    EXPECT_LT(loopsAt, kShowEnd + 4.0);
    // Order entries against the acts of the show's timeline.
    const double acts[][2] = {{1, kRainStart}, {2, kGrowthStart}, {3, kLeafFallStart},
                              {4, kFireStart}, {7, kSmokeStart},  {8, kAshesStart}};
    for (const auto& [order, at] : acts) EXPECT_NEAR(orderStarts[size_t(order)], at, 0.15) << "order " << order;
}

TEST(ContentMusic, DynamicsFollowTheShowWithoutClipping) {
    size_t clipped = 0;
    std::vector<int16_t> pcm = renderModule(moduleBytes(), kShowEnd + 1.0, &clipped);
    ASSERT_FALSE(pcm.empty());
    EXPECT_EQ(clipped, 0u);
    // Each act away from its edges, in seconds.
    double opening = rmsLevel(pcm, 0, kRainStart), rain = rmsLevel(pcm, kRainStart + 1, kGrowthStart - 1),
           fireStart = rmsLevel(pcm, kFireStart + 1, kFireStart + 7),
           fireEnd = rmsLevel(pcm, kSmokeStart - 6, kSmokeStart),
           smoke = rmsLevel(pcm, kSmokeStart + 1, kAshesStart - 1), ashes = rmsLevel(pcm, kAshesStart + 1, 70),
           lastSecond = rmsLevel(pcm, kShowEnd - 0.5, kShowEnd + 0.5);
    EXPECT_GT(rain, 1.5 * opening);
    EXPECT_GT(fireEnd, 1.2 * fireStart) << "the fire's tension rises";
    EXPECT_GT(fireEnd, 1.5 * smoke);
    EXPECT_GT(smoke, ashes * 0.8);
    EXPECT_LT(lastSecond, 0.5 * ashes) << "a quiet close";
    EXPECT_LT(fireEnd, 0.5) << "headroom";
    for (int second = 1; second < kShowEnd - 1; ++second)
        EXPECT_GT(rmsLevel(pcm, second, second + 1), 0.01) << "silent at " << second;
}
