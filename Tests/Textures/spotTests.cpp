// The particles' spot: its peak, its fall-off and its zero border.
#include <gtest/gtest.h>

#include "Textures/Textures.h"

namespace {

TEST(GaussianSpot, PeaksOffCentreAndFadesToAZeroBorder) {
    struct Case {
        int row, column;
        float value;
    };
    // The peak is at (8,8), not midway between 7 and 8, and the spot is symmetric. (8,9) equals
    // (7,8), and (8,1) equals (1,8).
    const Case cases[] = {
        {8, 8, 0.6233473f}, {8, 9, 0.5936416f}, {7, 8, 0.5936416f},
        {8, 1, 0.0569701f}, {1, 8, 0.0569701f}, {1, 1, 0.0052067f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(gaussianSpotTexel(c.row, c.column), c.value, 5e-8f) << c.row << "," << c.column;
    }
    float peak = 0.0f;
    for (int row = 0; row < kSpotSize; ++row) {
        for (int column = 0; column < kSpotSize; ++column) {
            const float value = gaussianSpotTexel(row, column);
            // Rows and columns 0 and 15 must be exactly zero.
            const bool border = row == 0 || column == 0 || row == 15 || column == 15;
            if (border) {
                EXPECT_EQ(value, 0.0f) << row << "," << column;
            }
            peak = std::max(peak, value);
        }
    }
    // No texel may be above (8,8), so the sampled peak really is the maximum.
    EXPECT_EQ(peak, gaussianSpotTexel(8, 8));
}

}  // namespace
