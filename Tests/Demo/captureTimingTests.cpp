// The fixed step of a capture: frame times and the music's samples for whole and
// fractional frame rates over the whole show.
#include <gtest/gtest.h>

#include <cmath>

#include "Demo/capture.h"

TEST(CaptureTiming, FractionalRatesKeepFramesOnExactTimesOverTheWholeShow) {
    const FrameRate ntsc{60000, 1001};
    DemoOptions whole;
    whole.frameRate = ntsc;
    const FrameSpan span = capturedFrames(whole);
    EXPECT_EQ(span.first, 0);
    EXPECT_EQ(span.last, 4555);  // 4555 * 1001 / 60000 = 75.99 s, the next frame is past 76 s
    EXPECT_LT(frameTime(ntsc, span.last), 76.0);
    EXPECT_GE(frameTime(ntsc, span.last + 1), 76.0);

    // Times come from the frame number alone: a sum of 1001/60000 steps drifts off these.
    EXPECT_EQ(frameTime(ntsc, 60), 1.001);
    EXPECT_EQ(frameTime(ntsc, 3000), 50.05);
    EXPECT_EQ(frameTime(ntsc, 60000), 1001.0);
}

TEST(CaptureTiming, TheMusicHasExactlyTheSamplesOfTheCapturedFramesAtEitherRate) {
    const struct {
        FrameRate rate;
        int64_t frames;     // the frames of the whole show
        int64_t samples44;  // the music under them at 44100 Hz
        int64_t samples48;  // and at 48000 Hz
    } cases[] = {
        {{60, 1}, 4560, 76 * 44100, 76 * 48000},
        {{60000, 1001}, 4556, 3352008, 3648444},  // 4556 * 1001 / 60000 s = 76.0094 s
        {{24000, 1001}, 1823, 3353112, 3649646},
        {{25, 1}, 1900, 76 * 44100, 76 * 48000},
        {{7, 3}, 178, 3364200, 3661714},  // a step of 3/7 s
    };
    for (const auto& c : cases) {
        DemoOptions whole;
        whole.frameRate = c.rate;
        const FrameSpan span = capturedFrames(whole);
        EXPECT_EQ(span.last + 1, c.frames) << c.rate.num << "/" << c.rate.den;
        EXPECT_EQ(musicSample(c.rate, c.frames, 44100), c.samples44) << c.rate.num << "/" << c.rate.den;
        EXPECT_EQ(musicSample(c.rate, c.frames, 48000), c.samples48) << c.rate.num << "/" << c.rate.den;
        // Frame by frame the music never runs ahead of or behind the pictures by a sample.
        for (const int32_t sampleRate : {44100, 48000})
            for (int64_t k = 0; k <= c.frames; ++k) {
                const double exact = frameTime(c.rate, k) * sampleRate;
                ASSERT_LE(std::abs(static_cast<double>(musicSample(c.rate, k, sampleRate)) - exact), 1.0) << k;
            }
    }

    // A stretch in the middle gets the samples between its first and one-past-last frame.
    DemoOptions stretch;
    stretch.frameRate = {60000, 1001};
    stretch.fromTime = 10.0;
    stretch.toTime = 20.0;
    const FrameSpan span = capturedFrames(stretch);
    EXPECT_EQ(span.first, 600);  // 599.4 frames in
    EXPECT_EQ(span.last, 1198);  // 1198.8
}
