// Frames as read back (RGBA or BGRA, bottom row first) turned into the encoder's yuv420p
// and the PNG files' RGB.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "Capture/frameConversion.h"

namespace {

// Plain ints in 0..255, so test arithmetic never wraps as uint8_t would.
struct Rgb {
    int r, g, b;
};

// A frame as GL reads it: pixel (x, y) counted from the top is at row height - 1 - y.
std::vector<uint8_t> readBack(PixelOrder order, int width, int height, Rgb (*colorAt)(int x, int y)) {
    // Four bytes per pixel, with size_t so the product is not taken in int.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = colorAt(x, y);
            // Row flip: with height 4, the top row y = 0 is stored at row 3.
            uint8_t* p = &pixels[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
            // BGRA swaps only the first and third bytes; green stays in the middle.
            p[0] = static_cast<uint8_t>(order == PixelOrder::rgba ? c.r : c.b);
            p[1] = static_cast<uint8_t>(c.g);
            p[2] = static_cast<uint8_t>(order == PixelOrder::rgba ? c.b : c.r);
            p[3] = 0x5a;  // whatever alpha holds, it is not colour
        }
    return pixels;
}

// BT.601, limited range, in real numbers.
double lumaOf(double r, double g, double b) { return 16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0; }
// The weights sum to zero, so any grey gives exactly 128; the same holds for Cr. Luma's weights
// sum to 219, so white gives 16 + 219 = 235.
double cbOf(double r, double g, double b) { return 128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0; }
double crOf(double r, double g, double b) { return 128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0; }

// yuv420p layout: a full-size Y plane, then one Cb and one Cr plane of (width/2) × (height/2)
// each. Even sizes are assumed.
struct Planes {
    std::vector<uint8_t> bytes;
    int width, height;
    uint8_t y(int x, int row) const { return bytes[static_cast<size_t>(row) * width + x]; }
    uint8_t cb(int x, int row) const { return bytes[static_cast<size_t>(width) * height + chroma(x, row)]; }
    uint8_t cr(int x, int row) const {
        return bytes[static_cast<size_t>(width) * height + static_cast<size_t>(width / 2) * (height / 2) +
                     chroma(x, row)];
    }
    // There is one chroma sample per 2×2 block. With width 34, pixel (5, 3) maps to 1 * 17 + 2 =
    // 19.
    size_t chroma(int x, int row) const { return static_cast<size_t>(row / 2) * (width / 2) + x / 2; }
};

Planes toYuv(const std::vector<uint8_t>& pixels, PixelOrder order, int width, int height) {
    // The buffer is sized by yuv420Bytes, which the planes' offsets must agree with.
    Planes planes{std::vector<uint8_t>(yuv420Bytes(width, height)), width, height};
    convertToYuv420(pixels.data(), order, width, height, planes.bytes.data());
    return planes;
}

// Every test runs once for each read-back order.
const PixelOrder kOrders[] = {PixelOrder::rgba, PixelOrder::bgra};

}  // namespace

TEST(FrameConversion, PrimaryColoursLandOnTheirBt601LimitedRangeValues) {
    // Expected values are lumaOf, cbOf and crOf rounded. For example, grey 128 gives 16 + 219 *
    // 128 / 255 = 125.93, so 126. Pure red gives Y 81.48 → 81, Cb 128 - 37.797 → 90, and Cr 128 +
    // 112 = 240.
    const struct {
        Rgb rgb;
        int y, cb, cr;
    } cases[] = {
        {{0, 0, 0}, 16, 128, 128},      {{255, 255, 255}, 235, 128, 128}, {{128, 128, 128}, 126, 128, 128},
        {{255, 0, 0}, 81, 90, 240},     {{0, 255, 0}, 145, 54, 34},       {{0, 0, 255}, 41, 240, 110},
    };
    // The colour lives in a static because readBack takes a plain function pointer. Only a lambda
    // without captures converts to one, so it can only read a static.
    static Rgb current;
    for (const auto& c : cases)
        for (const PixelOrder order : kOrders) {
            current = c.rgb;
            // 34 columns: the 16-wide steps and the pair after them.
            const Planes planes = toYuv(readBack(order, 34, 4, [](int, int) { return current; }), order, 34, 4);
            for (int row = 0; row < 4; ++row)
                for (int x = 0; x < 34; ++x) {
                    // The test stops at the first mismatch, so a systematic error reports once,
                    // naming the colour and column.
                    ASSERT_EQ(planes.y(x, row), c.y) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b << " at " << x;
                    ASSERT_EQ(planes.cb(x, row), c.cb) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b << " at " << x;
                    ASSERT_EQ(planes.cr(x, row), c.cr) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b << " at " << x;
                }
        }
}

TEST(FrameConversion, EveryPixelAndBlockOfANoisyFrameIsTheExactValueRounded) {
    // Rounded, give or take the 15-bit weights. Noise tells every column and row apart: a pixel landing in another's place, a
    // block averaged over the wrong pixels or rows left bottom first all show.
    constexpr int width = 50, height = 6;
    // The noise is static for the same function-pointer reason. It is cleared first because a
    // static keeps its contents across repeated runs of the test.
    static std::vector<Rgb> noise;
    // A fixed seed gives the same frame on every run, so any failure can be reproduced.
    std::mt19937 random(7);
    noise.clear();
    for (int i = 0; i < width * height; ++i)
        noise.push_back({static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                         static_cast<int>(random() % 256)});
    // width is constexpr, so the captureless lambda can use it.
    const auto at = [](int x, int y) { return noise[static_cast<size_t>(y) * width + x]; };
    for (const PixelOrder order : kOrders) {
        const Planes planes = toYuv(readBack(order, width, height, at), order, width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Rgb c = at(x, y);
                // A tolerance of 0.51 allows the ±0.5 from rounding plus the small error of
                // fixed-point weights.
                EXPECT_LE(std::abs(planes.y(x, y) - lumaOf(c.r, c.g, c.b)), 0.51) << x << "," << y;
                // Chroma is checked once per block, at its even top-left pixel. Width 50 and
                // height 6 are even, so x + 1 and y + 1 stay inside.
                if (x % 2 != 0 || y % 2 != 0) continue;
                double r = 0, g = 0, b = 0;
                // The reference averages the block's RGB, then converts. Cb and Cr are linear, so
                // this equals averaging the four pixels' chroma.
                for (const Rgb p : {at(x, y), at(x + 1, y), at(x, y + 1), at(x + 1, y + 1)}) {
                    r += p.r / 4.0;
                    g += p.g / 4.0;
                    b += p.b / 4.0;
                }
                EXPECT_LE(std::abs(planes.cb(x, y) - cbOf(r, g, b)), 0.51) << x << "," << y;
                EXPECT_LE(std::abs(planes.cr(x, y) - crOf(r, g, b)), 0.51) << x << "," << y;
            }
    }
}

TEST(FrameConversion, RgbComesTopRowFirstInRedGreenBlueOrder) {
    // Each pixel gets a distinct colour: for example (3, 1) gives (13, 21, 34). A swapped channel
    // or a flipped row therefore shows.
    const auto at = [](int x, int y) { return Rgb{10 + x, 20 + y, 30 + x + y}; };
    for (const PixelOrder order : kOrders) {
        const std::vector<uint8_t> pixels = readBack(order, 4, 2, at);
        std::vector<uint8_t> rgb(4 * 2 * 3);
        convertToRgb(pixels.data(), order, 4, 2, rgb.data());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                // The output is packed RGB, three bytes per pixel, with the top row first.
                const uint8_t* p = &rgb[(static_cast<size_t>(y) * 4 + x) * 3];
                EXPECT_EQ(p[0], 10 + x);
                EXPECT_EQ(p[1], 20 + y);
                EXPECT_EQ(p[2], 30 + x + y);
            }
    }
}
