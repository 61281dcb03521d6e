// Frames read back turned into the encoder's YUV 4:2:0 planes (BT.601, with SSE2 where the build
// targets it) and the PNG files' top-row-first RGB.
#include "Capture/frameConversion.h"

#include <cassert>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Fixed point with 15 fractional bits: the BT.601 weights scaled to 219 (Y) and
// 224 (Cb, Cr) levels out of 255. Each chroma row sums to zero, so grey stays at 128.
constexpr int kShift = 15;
constexpr int32_t kYr = 8414, kYg = 16519, kYb = 3208;
constexpr int32_t kUr = -4857, kUg = -9535, kUb = 14392;
constexpr int32_t kVr = 14392, kVg = -12052, kVb = -2340;
// 16 levels up (Y) or 128 (chroma), and a half for rounding, at the scale of each sum.
constexpr int32_t kYOffset = (16 << kShift) + (1 << (kShift - 1));
constexpr int32_t kChromaOffset = (128 << (kShift + 2)) + (1 << (kShift + 1));  // chroma sums 4 pixels

// Red's and blue's places in a pixel; green is always byte 1. Fixed at compile time so
// that the loops below are plain strided loads the compiler can vectorise.
template <PixelOrder order>
struct Channels {
    static constexpr int red = order == PixelOrder::rgba ? 0 : 2;
    static constexpr int blue = 2 - red;
};

// Two rows (top and bottom, GL order already undone) from column `from` on: Y for both,
// Cb and Cr for the pairs of columns.
template <PixelOrder order>
void scalarRows(const uint8_t* top, const uint8_t* bottom, int from, int width, uint8_t* yTop, uint8_t* yBottom,
                uint8_t* u, uint8_t* v) {
    using C = Channels<order>;
    for (int x = from; x < width; x += 2) {
        const uint8_t* a = top + 4 * x;
        const uint8_t* b = bottom + 4 * x;
        for (int i = 0; i < 2; ++i) {
            const uint8_t* p = a + 4 * i;
            const uint8_t* q = b + 4 * i;
            yTop[x + i] = static_cast<uint8_t>((kYr * p[C::red] + kYg * p[1] + kYb * p[C::blue] + kYOffset) >> kShift);
            yBottom[x + i] =
                static_cast<uint8_t>((kYr * q[C::red] + kYg * q[1] + kYb * q[C::blue] + kYOffset) >> kShift);
        }
        const int32_t r = a[C::red] + a[4 + C::red] + b[C::red] + b[4 + C::red];
        const int32_t g = a[1] + a[5] + b[1] + b[5];
        const int32_t bl = a[C::blue] + a[4 + C::blue] + b[C::blue] + b[4 + C::blue];
        u[x / 2] = static_cast<uint8_t>((kUr * r + kUg * g + kUb * bl + kChromaOffset) >> (kShift + 2));
        v[x / 2] = static_cast<uint8_t>((kVr * r + kVg * g + kVb * bl + kChromaOffset) >> (kShift + 2));
    }
}

#if defined(__SSE2__)
// The same sums, 16 columns at a time: pixels widened to 16-bit channels, each weighted
// channel pair summed by pmaddwd, the pairs added across lanes. Bit for bit the scalar result.
struct Weights {
    __m128i y, u, v;  // per pixel: the weights in the pixel's channel order, 0 for alpha
};

Weights weightsFor(PixelOrder order) {
    const auto pair = [&](int32_t red, int32_t green, int32_t blue) {
        const int16_t first = static_cast<int16_t>(order == PixelOrder::rgba ? red : blue);
        const int16_t third = static_cast<int16_t>(order == PixelOrder::rgba ? blue : red);
        return _mm_setr_epi16(first, static_cast<int16_t>(green), third, 0, first, static_cast<int16_t>(green),
                              third, 0);
    };
    return {pair(kYr, kYg, kYb), pair(kUr, kUg, kUb), pair(kVr, kVg, kVb)};
}

// Lane sums of adjacent pairs: (a0 + a1, a2 + a3, b0 + b1, b2 + b3).
inline __m128i addPairs(__m128i a, __m128i b) {
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi32(even, odd);
}

// Y of 4 pixels widened as lo (pixels 0, 1) and hi (pixels 2, 3).
inline __m128i lumaOf(__m128i lo, __m128i hi, __m128i weights) {
    const __m128i sums = addPairs(_mm_madd_epi16(lo, weights), _mm_madd_epi16(hi, weights));
    return _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(kYOffset)), kShift);
}

// Cb or Cr of 4 blocks, each block's two columns summed over both rows in one widened vector.
inline __m128i chromaOf(const __m128i blocks[4], __m128i weights) {
    const __m128i sums = addPairs(addPairs(_mm_madd_epi16(blocks[0], weights), _mm_madd_epi16(blocks[1], weights)),
                                  addPairs(_mm_madd_epi16(blocks[2], weights), _mm_madd_epi16(blocks[3], weights)));
    return _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(kChromaOffset)), kShift + 2);
}

// Columns [0, width & ~15); returns where the scalar rows take over.
int simdRows(const Weights& w, const uint8_t* top, const uint8_t* bottom, int width, uint8_t* yTop, uint8_t* yBottom,
             uint8_t* u, uint8_t* v) {
    const __m128i zero = _mm_setzero_si128();
    const int end = width & ~15;
    for (int x = 0; x < end; x += 16) {
        __m128i lumaTop[4], lumaBottom[4], blocks[8];
        for (int i = 0; i < 4; ++i) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 4 * (x + 4 * i)));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 4 * (x + 4 * i)));
            const __m128i aLo = _mm_unpacklo_epi8(a, zero), aHi = _mm_unpackhi_epi8(a, zero);
            const __m128i bLo = _mm_unpacklo_epi8(b, zero), bHi = _mm_unpackhi_epi8(b, zero);
            lumaTop[i] = lumaOf(aLo, aHi, w.y);
            lumaBottom[i] = lumaOf(bLo, bHi, w.y);
            blocks[2 * i] = _mm_add_epi16(aLo, bLo);  // the block of pixels 4i, 4i + 1
            blocks[2 * i + 1] = _mm_add_epi16(aHi, bHi);
        }
        const auto store16 = [&](uint8_t* to, const __m128i y[4]) {
            const __m128i words = _mm_packus_epi16(_mm_packs_epi32(y[0], y[1]), _mm_packs_epi32(y[2], y[3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), words);
        };
        store16(yTop + x, lumaTop);
        store16(yBottom + x, lumaBottom);
        const __m128i cb = _mm_packs_epi32(chromaOf(blocks, w.u), chromaOf(blocks + 4, w.u));
        const __m128i cr = _mm_packs_epi32(chromaOf(blocks, w.v), chromaOf(blocks + 4, w.v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), _mm_packus_epi16(cb, cb));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_packus_epi16(cr, cr));
    }
    return end;
}
#endif

template <PixelOrder order>
void toYuv420(const uint8_t* pixels, int width, int height, uint8_t* planes) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const int halfWidth = width / 2;
    uint8_t* yPlane = planes;
    uint8_t* uPlane = planes + static_cast<size_t>(width) * height;
    uint8_t* vPlane = uPlane + static_cast<size_t>(halfWidth) * (height / 2);
#if defined(__SSE2__)
    const Weights weights = weightsFor(order);
#endif
    for (int y = 0; y < height; y += 2) {
        // Output rows y and y + 1 are input rows height - 1 - y and height - 2 - y.
        const uint8_t* top = pixels + static_cast<size_t>(height - 1 - y) * rowBytes;
        const uint8_t* bottom = top - rowBytes;
        uint8_t* yTop = yPlane + static_cast<size_t>(y) * width;
        uint8_t* yBottom = yTop + width;
        uint8_t* u = uPlane + static_cast<size_t>(y / 2) * halfWidth;
        uint8_t* v = vPlane + static_cast<size_t>(y / 2) * halfWidth;
        int from = 0;
#if defined(__SSE2__)
        from = simdRows(weights, top, bottom, width, yTop, yBottom, u, v);
#endif
        scalarRows<order>(top, bottom, from, width, yTop, yBottom, u, v);
    }
}

template <PixelOrder order>
void toRgb(const uint8_t* pixels, int width, int height, uint8_t* rgb) {
    using C = Channels<order>;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = pixels + static_cast<size_t>(height - 1 - y) * rowBytes;
        uint8_t* to = rgb + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x, from += 4, to += 3) {
            to[0] = from[C::red];
            to[1] = from[1];
            to[2] = from[C::blue];
        }
    }
}

}  // namespace

size_t yuv420Bytes(int width, int height) {
    return static_cast<size_t>(width) * height + 2 * static_cast<size_t>(width / 2) * (height / 2);
}

void convertToYuv420(const uint8_t* pixels, PixelOrder order, int width, int height, uint8_t* planes) {
    assert(width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0);
    if (order == PixelOrder::rgba)
        toYuv420<PixelOrder::rgba>(pixels, width, height, planes);
    else
        toYuv420<PixelOrder::bgra>(pixels, width, height, planes);
}

void convertToRgb(const uint8_t* pixels, PixelOrder order, int width, int height, uint8_t* rgb) {
    if (order == PixelOrder::rgba)
        toRgb<PixelOrder::rgba>(pixels, width, height, rgb);
    else
        toRgb<PixelOrder::bgra>(pixels, width, height, rgb);
}
