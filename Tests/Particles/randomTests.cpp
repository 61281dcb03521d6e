#include <gtest/gtest.h>

#include "Particles/ParticleSystem.h"

namespace {

TEST(Random, FollowsTheFixedSequenceFromItsStart) {
    resetRandomSequenceForTests();
    // state = state * 214013 + 2531011 from 1; result = bits 16..30.
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int value : expected) {
        EXPECT_EQ(rand01(), value * static_cast<double>(3.0518509e-05f));
    }
}

TEST(Random, StaysBelowOneAndRangesUseAWidth) {
    EXPECT_LT(32767 * static_cast<double>(3.0518509e-05f), 1.0);
    resetRandomSequenceForTests();
    float low = 10.0f;
    float high = -10.0f;
    for (int i = 0; i < 20000; ++i) {
        const float value = randRange(2.0f, 3.0f);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    EXPECT_GE(low, 2.0f);
    EXPECT_LT(low, 2.01f);
    EXPECT_LT(high, 5.0f);
    EXPECT_GT(high, 4.99f);
}

}  // namespace
