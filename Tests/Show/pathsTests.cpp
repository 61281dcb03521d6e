// The camera and scale tracks: tangents, end values and the keys' exact values.
#include <gtest/gtest.h>

#include "Show/paths.h"
#include "Show/timeline.h"

namespace {

// Runs a path builder on an empty track and hands back the filled track.
KeyframeTrack built(void (*builder)(KeyframeTrack&)) {
    KeyframeTrack track;
    builder(track);
    return track;
}

// The key at exactly `time`, or null.
const TrackKey* keyAt(const KeyframeTrack& track, double time) {
    // Times are compared exactly, so a key is found only if its builder stored this very double.
    for (const TrackKey& key : track.keys())
        if (key.time == time) return &key;
    return nullptr;
}

TEST(Paths, CameraTangentsAroundTheRepeatedKey) {
    const KeyframeTrack eye = built(buildEyePath);
    const TrackKey* held = keyAt(eye, 40.0);
    const TrackKey* smoke = keyAt(eye, kSmokeStart);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(smoke, nullptr);
    // Non-zero tangents at both keys of the repeated value make the curve leave that value between
    // them instead of holding still.
    EXPECT_EQ(held->outTangent, (Vec3{0, -0.5f, 0}));
    EXPECT_EQ(smoke->inTangent, (Vec3{1, 2.5f, 1}));
    // The camera passes the repeated value only at the two keys.
    EXPECT_EQ(eye.evaluate(40.0), (Vec3{3, 2, -7}));
    EXPECT_EQ(eye.evaluate(kSmokeStart), (Vec3{3, 2, -7}));
    EXPECT_NE(eye.evaluate(42.5), (Vec3{3, 2, -7}));
}

TEST(Paths, TracksHoldTheirEndValuesOutsideTheirKeys) {
    struct Case {
        const char* name;
        void (*builder)(KeyframeTrack&);
        size_t keyCount;
        double before, after;
        Vec3 first, last;
    };
    // Each case gives the key count and one time just outside each end. At those times the track
    // must return the end key's value, held rather than extrapolated.
    const Case cases[] = {
        {"eye", buildEyePath, 12, 1.99, 65.01, {-5, 7, -5}, {0, 7, -5}},
        {"target", buildTargetPath, 13, kRainStart - 0.01, 70.01, {0, 10, 0}, {3, 6, 0}},
        {"cloud", buildCloudScale, 10, -0.01, 44.01, {0, 1, 0}, {1, 1, 1}},
        {"tree", buildTreeScale, 11, 9.74, 53.01, {0, 0, 0}, {0, 0, 0}},
        {"corn", buildCornScale, 3, 8.99, kShowEnd, {1, 1, 1}, {0, 1, 0}},
        {"ashes", buildAshesScale, 2, 51.49, 53.01, {0, 0, 0}, {1.5f, 1.3f, 1.5f}},
        {"leaf", buildLeafScale, 2, 8.99, 9.26, {0, 0, 0}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        const KeyframeTrack track = built(c.builder);
        EXPECT_EQ(track.keys().size(), c.keyCount) << c.name;
        EXPECT_EQ(track.evaluate(c.before), c.first) << c.name;
        EXPECT_EQ(track.evaluate(c.after), c.last) << c.name;
    }
}

TEST(Paths, WobbleKeysKeepTheirSinglePrecisionValues) {
    const KeyframeTrack cloud = built(buildCloudScale);
    // Exact comparison against float literals such as 1.1f: the value at these times must come
    // back bit for bit as stored in single precision.
    EXPECT_EQ(cloud.evaluate(2.0), (Vec3{0.25f, 1.1f, 0.75f}));
    EXPECT_EQ(cloud.evaluate(41.0), (Vec3{0.75f, 0.9f, 0.25f}));
}

}  // namespace
