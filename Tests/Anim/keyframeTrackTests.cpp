// Keyframe tracks: tangents, the Hermite blend between keys, the ends, and tracks too short to bend.
#include <gtest/gtest.h>

#include <cmath>

#include "Anim/KeyframeTrack.h"

namespace {

// Builds a track from (time, value) pairs, adding the keys in the listed order. Every tangent
// starts as {9, 9, 9}, so any tangent a test reads must have been written by computeTangents,
// which runs only after all keys are in.
KeyframeTrack trackOf(std::initializer_list<std::pair<double, Vec3>> keys) {
    KeyframeTrack track;
    for (const auto& [time, value] : keys) {
        TrackKey key;
        key.time = time;
        key.value = value;
        key.inTangent = {9, 9, 9};  // must be replaced by computeTangents
        key.outTangent = {9, 9, 9};
        track.addKey(key);
    }
    track.computeTangents();
    return track;
}

// Compares component by component. The default tolerance of 1e-6 fits values that are exact or
// nearly exact in float.
void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(KeyframeTrack, TangentsWeightOutgoingByTheShareBeforeTheKey) {
    const KeyframeTrack track = trackOf({{0, {0, 0, 0}}, {1, {5, 1, 0}}, {10, {10, 20, -10}}});
    // The inner key's tangents split D by the time shares around it. The outgoing side takes (1 -
    // 0) / (10 - 0) = 0.1 of D, and the incoming side takes the remaining 0.9.
    const auto& keys = track.keys();
    // D = value2 - value0 = (10, 20, -10); m = 0.1.
    expectNear(keys[1].outTangent, {1, 2, -1});
    // The tolerance is looser because 0.9 has no exact float form, and 0.9 * 20 drifts past 1e-6.
    expectNear(keys[1].inTangent, {9, 18, -9}, 1e-5f);
    // The ends leave and arrive flat.
    expectNear(keys[0].outTangent, {0, 0, 0});
    // Each end's unused side holds its neighbouring segment's difference: (5,1,0) - (0,0,0) here,
    // and (10,20,-10) - (5,1,0) below.
    expectNear(keys[0].inTangent, {5, 1, 0});
    expectNear(keys[2].inTangent, {0, 0, 0});
    expectNear(keys[2].outTangent, {5, 19, -10});
}

TEST(KeyframeTrack, TwoKeysFollowSmoothstep) {
    const Vec3 a{1, -2, 3};
    const Vec3 b{5, 2, -1};
    const KeyframeTrack track = trackOf({{2, a}, {4, b}});
    for (double s : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
        // Both ends are flat, so only h01 = 3s² - 2s³ remains. At s = 0.5, w = 0.5 and the value
        // is the midpoint (3, 0, 1).
        const float w = static_cast<float>(3 * s * s - 2 * s * s * s);
        // The keys sit at 2 and 4, so s maps to time 2 + 2s.
        expectNear(track.evaluate(2 + 2 * s), a + w * (b - a), 1e-5f);
    }
}

TEST(KeyframeTrack, HoldsEndValuesExactlyOutsideTheKeys) {
    const KeyframeTrack track = trackOf({{1, {1, 2, 3}}, {2, {7, 8, 9}}, {4, {-1, -2, -3}}});
    // Exact equality: before the first key and on it, the stored value must come back unblended.
    EXPECT_EQ(track.evaluate(-100.0), (Vec3{1, 2, 3}));
    EXPECT_EQ(track.evaluate(1.0), (Vec3{1, 2, 3}));
    EXPECT_EQ(track.evaluate(4.0), (Vec3{-1, -2, -3}));
    // This time is just past the last key, so it must already be held, not extrapolated.
    EXPECT_EQ(track.evaluate(4.0000001), (Vec3{-1, -2, -3}));
    EXPECT_EQ(track.evaluate(1e9), (Vec3{-1, -2, -3}));
}

TEST(KeyframeTrack, PassesThroughInnerKeysAndBendsBetween) {
    const KeyframeTrack track = trackOf({{0, {0, 0, 0}}, {1, {1, 4, 0}}, {2, {2, 0, 0}}});
    EXPECT_EQ(track.evaluate(1.0), (Vec3{1, 4, 0}));
    // Key 1 sits midway, so D = (2,0,0) splits in halves. Its y peak of 4 gets zero slope.
    expectNear(track.keys()[1].inTangent, {1, 0, 0});
    expectNear(track.keys()[1].outTangent, {1, 0, 0});
    // s = 0.5 on the first segment: h00 = 0.5, h10 = 0.125, h11 = -0.125, h01 = 0.5.
    expectNear(track.evaluate(0.5), {0.5f - 0.125f, 2.0f, 0.0f});
}

TEST(KeyframeTrack, DegenerateTracksYieldDefinedValues) {
    EXPECT_EQ(KeyframeTrack().evaluate(3.0), (Vec3{0, 0, 0}));

    const KeyframeTrack single = trackOf({{5, {1, 2, 3}}});
    for (double t : {0.0, 5.0, 9.0}) EXPECT_EQ(single.evaluate(t), (Vec3{1, 2, 3}));

    // Two keys at one time: no division by zero, the later key's value at that time.
    const KeyframeTrack doubled = trackOf({{0, {0, 0, 0}}, {1, {1, 1, 1}}, {1, {2, 2, 2}}, {2, {3, 3, 3}}});
    // The two keys at time 1 make a zero-length span, which would divide by zero in the share.
    // Only x is probed for NaN.
    for (const TrackKey& key : doubled.keys()) EXPECT_FALSE(std::isnan(key.outTangent.x));
    EXPECT_EQ(doubled.evaluate(1.0), (Vec3{1, 1, 1}));
    // 1.5 lies in the segment after the doubled keys.
    EXPECT_FALSE(std::isnan(doubled.evaluate(1.5).x));
}

}  // namespace
