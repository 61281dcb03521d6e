// The particles' soft spot: a Gaussian on a 16 x 16 square, computed rather than stored.
#include <cmath>

#include "Textures/Textures.h"

float gaussianSpotTexel(int row, int column) {
    if (row <= 0 || column <= 0 || row >= kSpotSize - 1 || column >= kSpotSize - 1) return 0.0f;
    // The peak sits at texel (8, 8), one past the middle of the square.
    const double x = static_cast<float>(column - 8);
    const double y = static_cast<float>(row - 8);
    const double sigma = 3.2f;
    const double gaussian = std::exp(-0.5 * (x * x + y * y) / (sigma * sigma)) / (sigma * 2.5066282746310007);
    return static_cast<float>(5.0 * gaussian);
}

std::array<float, kSpotSize * kSpotSize> gaussianSpotImage() {
    std::array<float, kSpotSize * kSpotSize> texels{};
    for (int row = 0; row < kSpotSize; ++row)
        for (int column = 0; column < kSpotSize; ++column)
            texels[static_cast<size_t>(row * kSpotSize + column)] = gaussianSpotTexel(row, column);
    return texels;
}
