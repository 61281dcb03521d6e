// The show's random sequence: its fixed numbers from the start, and the range helper.
#include <gtest/gtest.h>

#include "Particles/ParticleSystem.h"

namespace {

// Eight draws from a new sequence must match the first eight values of the recurrence in the
// comment below, in order.
TEST(Random, FollowsTheFixedSequenceFromItsStart) {
    RandomSequence random;
    // state = state * 214013 + 2531011 from 1; result = bits 16..30.
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int value : expected) {
        // The check is exact equality, so each draw must be exactly the 15-bit value times the
        // float scale widened to double, rounding included.
        EXPECT_EQ(random.next01(), value * static_cast<double>(3.0518509e-05f));
    }
}

TEST(Random, StaysBelowOneAndRangesUseAWidth) {
    // The largest 15-bit value, 32767, times the scale must stay under 1, so next01 never reaches
    // 1.
    EXPECT_LT(32767 * static_cast<double>(3.0518509e-05f), 1.0);
    RandomSequence random;
    float low = 10.0f;
    float high = -10.0f;
    for (int i = 0; i < 20000; ++i) {
        // The second argument is a width, not an upper bound: range(2, 3) covers 2 up to 2 + 3 =
        // 5, so after 20000 draws the extremes sit just above 2 and just under 5.
        const float value = random.range(2.0f, 3.0f);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    EXPECT_GE(low, 2.0f);
    EXPECT_LT(low, 2.01f);
    EXPECT_LT(high, 5.0f);
    EXPECT_GT(high, 4.99f);
}

}  // namespace

TEST(Random, ACopyGoesOnWhereTheOriginalIsAndAFreshOneStartsOver) {
    RandomSequence random;
    for (int i = 0; i < 1000; ++i) random.next01();
    // The copy takes over the state after 1000 draws, so both then give the same next values.
    RandomSequence copy = random;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(copy.next01(), random.next01());
    // A default-constructed sequence starts over, so its first draw is again 41 times the scale.
    random = RandomSequence{};
    EXPECT_EQ(random.next01(), 41 * static_cast<double>(3.0518509e-05f));
}
