// The resampling mixer: 32.32 positions and steps, linear interpolation over 16-bit
// frames, forward and ping-pong loops, per-voice gains smoothed by short linear ramps.
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__) && !defined(MEADOW_SCALAR_MIX)
#include <emmintrin.h>
#define MEADOW_SSE2_MIX 1
// The AVX2 and AVX-512 loops are chosen at run time. Not on Windows: GCC there does not align the stack
// for 32-byte spills.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>
#define MEADOW_AVX2_MIX 1
#endif
#endif

#include "Xm/xmPlayback.h"

namespace {

int64_t positionOf(const Voice& voice) {
    return int64_t(uint64_t(uint32_t(voice.positionInt)) << 32 | voice.positionFraction);
}

void storePosition(Voice& voice, int64_t position) {
    voice.positionInt = int32_t(uint64_t(position) >> 32);
    voice.positionFraction = uint32_t(uint64_t(position));
}

uint64_t stepOf(const Voice& voice) { return uint64_t(uint32_t(voice.stepInt)) << 32 | voice.stepFraction; }

// The interpolated frame at a 32.32 position. The fraction's top 31 bits weigh the next
// higher frame, whichever way the voice moves.
struct PlainFrames {
    static float at(const int16_t* frames, int64_t position) {
        const int32_t i = int32_t(position >> 32);
        const float f = float(uint32_t(position) >> 1) * 0x1p-31f;
        const float a = frames[i];
        return a + f * (float(frames[i + 1]) - a);
    }
};

// The same for a span that may touch frame -1 (a loop starting at frame 0 is left by a
// hair before the loop logic turns the voice): that frame reads as silence.
struct GuardedFrames {
    static float at(const int16_t* frames, int64_t position) {
        const int32_t i = int32_t(position >> 32);
        const float f = float(uint32_t(position) >> 1) * 0x1p-31f;
        const float a = i < 0 ? 0.0f : float(frames[i]);
        const float b = i + 1 < 0 ? 0.0f : float(frames[i + 1]);
        return a + f * (b - a);
    }
};

// Advance by one frame: the fraction's lowest bit is dropped before the step is added.
inline int64_t advance(int64_t position, int64_t delta) { return (position & ~int64_t(1)) + delta; }

template <class Frames>
int64_t renderFlat(float* out, int32_t count, const int16_t* frames, int64_t position, int64_t delta, float targetLeft,
                   float targetRight, float currentLeft, float currentRight) {
    int32_t n = count;
    for (; n >= 2; n -= 2) {
        const float s0 = Frames::at(frames, position);
        position = advance(position, delta);
        const float s1 = Frames::at(frames, position);
        position = advance(position, delta);
        out[0] += s0 * targetLeft;
        out[1] += s0 * targetRight;
        out[2] += s1 * targetLeft;
        out[3] += s1 * targetRight;
        out += 4;
    }
    if (n) {
        const float s = Frames::at(frames, position);
        position = advance(position, delta);
        out[0] += s * currentLeft;
        out[1] += s * currentRight;
    }
    return position;
}

using FlatLoop = int64_t (*)(float* out, int32_t count, const int16_t* frames, int64_t position, int64_t delta,
                             float targetLeft, float targetRight, float currentLeft, float currentRight);

int64_t renderFlatScalar(float* out, int32_t count, const int16_t* frames, int64_t position, int64_t delta,
                         float targetLeft, float targetRight, float currentLeft, float currentRight) {
    return renderFlat<PlainFrames>(out, count, frames, position, delta, targetLeft, targetRight, currentLeft,
                                   currentRight);
}

#if MEADOW_SSE2_MIX
// Four frames at settled gains from `position` (whose low bit agrees with the step's),
// with the same single-precision operations in the same order as PlainFrames, so every
// output value is identical; the frame pairs are fetched as one 32-bit word each. Returns
// the position after them.
inline int64_t flatFourSse2(float* out, const int16_t* frames, int64_t position, int64_t series, __m128 gains) {
    auto pairAt = [frames](int64_t p) {
        int32_t word;
        std::memcpy(&word, frames + int32_t(p >> 32), sizeof word);
        return word;
    };
    const int64_t p1 = position + series;
    const int64_t p2 = p1 + series;
    const int64_t p3 = p2 + series;
    const __m128i words = _mm_setr_epi32(pairAt(position), pairAt(p1), pairAt(p2), pairAt(p3));
    const __m128i fractions =
        _mm_srli_epi32(_mm_setr_epi32(int32_t(uint32_t(uint64_t(position))), int32_t(uint32_t(uint64_t(p1))),
                                      int32_t(uint32_t(uint64_t(p2))), int32_t(uint32_t(uint64_t(p3)))),
                       1);
    const __m128 a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(words, 16), 16));
    const __m128 b = _mm_cvtepi32_ps(_mm_srai_epi32(words, 16));
    const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(fractions), _mm_set1_ps(0x1p-31f));
    const __m128 s = _mm_add_ps(a, _mm_mul_ps(f, _mm_sub_ps(b, a)));
    _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(_mm_unpacklo_ps(s, s), gains)));
    _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_mul_ps(_mm_unpackhi_ps(s, s), gains)));
    return p3 + series;
}

// A run of frames at settled gains, the way the wide loops take it: a first frame alone when
// the position's low bit disagrees with the step's (after it the positions form a series of
// step delta & ~1), the series in blocks, then fours, then singles, and an odd last frame at
// the current gains as in renderFlat.
struct FlatRun {
    float* out;
    const int16_t* frames;
    int64_t position;
    int64_t delta;
    int32_t atTargets;  // the frames at the target gains: count rounded down to even
    int32_t count;
    int32_t done = 0;

    void single(float left, float right) {
        const float s = PlainFrames::at(frames, position);
        position = advance(position, delta);
        out[2 * done] += s * left;
        out[2 * done + 1] += s * right;
        ++done;
    }

    void startSeries(float targetLeft, float targetRight) {
        if (atTargets > 0 && ((position ^ delta) & 1)) single(targetLeft, targetRight);
    }

    int64_t series() const { return delta & ~int64_t(1); }

    int64_t finishSeries(float targetLeft, float targetRight, float currentLeft, float currentRight) {
        const __m128 gains = _mm_setr_ps(targetLeft, targetRight, targetLeft, targetRight);
        for (; done + 4 <= atTargets; done += 4)
            position = flatFourSse2(out + 2 * done, frames, position, series(), gains);
        while (done < atTargets) single(targetLeft, targetRight);
        if (done < count) single(currentLeft, currentRight);
        return position;
    }
};
#endif

#if MEADOW_AVX2_MIX
// The settled-gain loops for AVX2 (eight frames a step) and AVX-512 (sixteen), with the
// same single-precision values as PlainFrames (and no fused multiply-add: the targets
// have none), so every output value is identical. Once the position's low bit agrees with
// the step's, the positions form an arithmetic series of step (delta & ~1): each lane
// keeps the frame index and fraction of its own frame and adds the block's stride as a
// 32.32 sum (a fraction that wraps carries into the index). The lanes hold the frames in
// the order that interleaving each 128-bit lane with itself turns into the output's frame
// order. The frame pair at each index is gathered as one 32-bit word, and b - a is taken
// in integers by pmaddwd (exact, as the float difference of two 16-bit values is).

// The frame index and fraction of each lane for a block at `position`.
template <int kLanes>
void laneStarts(int64_t position, int64_t series, const int32_t (&laneFrame)[kLanes], int32_t* indices,
                uint32_t* fractions) {
    for (int lane = 0; lane < kLanes; ++lane) {
        const int64_t p = position + laneFrame[lane] * series;
        indices[lane] = int32_t(p >> 32);
        fractions[lane] = uint32_t(uint64_t(p));
    }
}

// `blocks` blocks of eight frames into `out` from `position` (low bit as the step's) on;
// returns the position after them.
__attribute__((target("avx2"))) inline int64_t flatBlocksAvx2(float* out, int32_t blocks, const int16_t* frames,
                                                              int64_t position, int64_t series, float targetLeft,
                                                              float targetRight) {
    static constexpr int32_t kLaneFrame[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    alignas(32) int32_t indices[8];
    alignas(32) uint32_t fractions[8];
    laneStarts(position, series, kLaneFrame, indices, fractions);
    __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(indices));
    __m256i fraction = _mm256_load_si256(reinterpret_cast<const __m256i*>(fractions));
    const int64_t stride = 8 * series;
    const __m256i indexStride = _mm256_set1_epi32(int32_t(stride >> 32));
    const __m256i fractionStride = _mm256_set1_epi32(int32_t(uint32_t(uint64_t(stride))));
    const __m256i signBit = _mm256_set1_epi32(INT32_MIN);
    // pmaddwd of a frame pair (a, b) with these weights gives a, and b - a.
    const __m256i firstOfPair = _mm256_set1_epi32(1);
    const __m256i pairDifference = _mm256_set1_epi32(int32_t(0x0001FFFF));
    const __m256 fractionScale = _mm256_set1_ps(0x1p-31f);
    const __m256 gains = _mm256_setr_ps(targetLeft, targetRight, targetLeft, targetRight, targetLeft, targetRight,
                                        targetLeft, targetRight);
    const int* base = reinterpret_cast<const int*>(frames);
    for (int32_t block = 0; block < blocks; ++block, out += 16) {
        const __m256i words =
            _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, index, _mm256_set1_epi32(-1), 2);
        const __m256 a = _mm256_cvtepi32_ps(_mm256_madd_epi16(words, firstOfPair));
        const __m256 d = _mm256_cvtepi32_ps(_mm256_madd_epi16(words, pairDifference));
        const __m256 f = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fraction, 1)), fractionScale);
        const __m256 s = _mm256_add_ps(a, _mm256_mul_ps(f, d));
        _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(out), _mm256_mul_ps(_mm256_unpacklo_ps(s, s), gains)));
        _mm256_storeu_ps(out + 8,
                         _mm256_add_ps(_mm256_loadu_ps(out + 8), _mm256_mul_ps(_mm256_unpackhi_ps(s, s), gains)));
        const __m256i next = _mm256_add_epi32(fraction, fractionStride);
        const __m256i carry = _mm256_cmpgt_epi32(_mm256_xor_si256(fraction, signBit), _mm256_xor_si256(next, signBit));
        index = _mm256_sub_epi32(_mm256_add_epi32(index, indexStride), carry);
        fraction = next;
    }
    return position + int64_t(blocks) * stride;
}

// The same sixteen frames a step. (GCC 12 takes the intrinsics' deliberately undefined
// pass-through vectors for uninitialised values.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512bw"))) int64_t flatBlocksAvx512(float* out, int32_t blocks, const int16_t* frames,
                                                                     int64_t position, int64_t series, float targetLeft,
                                                                     float targetRight) {
    static constexpr int32_t kLaneFrame[16] = {0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15};
    alignas(64) int32_t indices[16];
    alignas(64) uint32_t fractions[16];
    laneStarts(position, series, kLaneFrame, indices, fractions);
    __m512i index = _mm512_load_si512(indices);
    __m512i fraction = _mm512_load_si512(fractions);
    const int64_t stride = 16 * series;
    const __m512i indexStride = _mm512_set1_epi32(int32_t(stride >> 32));
    const __m512i fractionStride = _mm512_set1_epi32(int32_t(uint32_t(uint64_t(stride))));
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i firstOfPair = _mm512_set1_epi32(1);
    const __m512i pairDifference = _mm512_set1_epi32(int32_t(0x0001FFFF));
    const __m512 fractionScale = _mm512_set1_ps(0x1p-31f);
    alignas(64) float pairs[16];
    for (int i = 0; i < 16; i += 2) pairs[i] = targetLeft, pairs[i + 1] = targetRight;
    const __m512 gains = _mm512_load_ps(pairs);
    for (int32_t block = 0; block < blocks; ++block, out += 32) {
        const __m512i words = _mm512_i32gather_epi32(index, frames, 2);
        const __m512 a = _mm512_cvtepi32_ps(_mm512_madd_epi16(words, firstOfPair));
        const __m512 d = _mm512_cvtepi32_ps(_mm512_madd_epi16(words, pairDifference));
        const __m512 f = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(fraction, 1)), fractionScale);
        const __m512 s = _mm512_add_ps(a, _mm512_mul_ps(f, d));
        _mm512_storeu_ps(out, _mm512_add_ps(_mm512_loadu_ps(out), _mm512_mul_ps(_mm512_unpacklo_ps(s, s), gains)));
        _mm512_storeu_ps(out + 16,
                         _mm512_add_ps(_mm512_loadu_ps(out + 16), _mm512_mul_ps(_mm512_unpackhi_ps(s, s), gains)));
        const __m512i next = _mm512_add_epi32(fraction, fractionStride);
        const __mmask16 carry = _mm512_cmplt_epu32_mask(next, fraction);
        index = _mm512_add_epi32(index, indexStride);
        index = _mm512_mask_add_epi32(index, carry, index, one);
        fraction = next;
    }
    return position + int64_t(blocks) * stride;
}
#pragma GCC diagnostic pop

// The settled-gain run with the series in blocks of sixteen (kWide) and eight frames.
template <bool kWide>
__attribute__((target("avx2"))) inline int64_t renderFlatBlocks(float* out, int32_t count, const int16_t* frames,
                                                                int64_t position, int64_t delta, float targetLeft,
                                                                float targetRight, float currentLeft,
                                                                float currentRight) {
    FlatRun run{out, frames, position, delta, count & ~1, count};
    run.startSeries(targetLeft, targetRight);
    if (kWide) {
        const int32_t blocks = (run.atTargets - run.done) / 16;
        if (blocks > 0) {
            run.position = flatBlocksAvx512(out + 2 * run.done, blocks, frames, run.position, run.series(), targetLeft,
                                            targetRight);
            run.done += 16 * blocks;
        }
    }
    const int32_t blocks = (run.atTargets - run.done) / 8;
    if (blocks > 0) {
        run.position =
            flatBlocksAvx2(out + 2 * run.done, blocks, frames, run.position, run.series(), targetLeft, targetRight);
        run.done += 8 * blocks;
    }
    return run.finishSeries(targetLeft, targetRight, currentLeft, currentRight);
}

int64_t renderFlatAvx2(float* out, int32_t count, const int16_t* frames, int64_t position, int64_t delta,
                       float targetLeft, float targetRight, float currentLeft, float currentRight) {
    return renderFlatBlocks<false>(out, count, frames, position, delta, targetLeft, targetRight, currentLeft,
                                   currentRight);
}

int64_t renderFlatAvx512(float* out, int32_t count, const int16_t* frames, int64_t position, int64_t delta,
                         float targetLeft, float targetRight, float currentLeft, float currentRight) {
    return renderFlatBlocks<true>(out, count, frames, position, delta, targetLeft, targetRight, currentLeft,
                                  currentRight);
}
#endif

#if MEADOW_SSE2_MIX
// The settled-gain run four frames at a time.
int64_t renderFlatSse2(float* out, int32_t count, const int16_t* frames, int64_t position, int64_t delta,
                       float targetLeft, float targetRight, float currentLeft, float currentRight) {
    FlatRun run{out, frames, position, delta, count & ~1, count};
    run.startSeries(targetLeft, targetRight);
    return run.finishSeries(targetLeft, targetRight, currentLeft, currentRight);
}
#endif

FlatLoop flatLoopFor(MixKernel kernel) {
    switch (kernel) {
#if MEADOW_AVX2_MIX
    case MixKernel::kAvx2: return renderFlatAvx2;
    case MixKernel::kAvx512: return renderFlatAvx512;
#endif
#if MEADOW_SSE2_MIX
    case MixKernel::kSse2: return renderFlatSse2;
#endif
    default: return renderFlatScalar;
    }
}

template <class Frames>
int64_t renderRamp(float* out, int32_t count, const int16_t* frames, int64_t position, int64_t delta,
                   float& currentLeft, float& currentRight, float stepLeft, float stepRight) {
    float left = currentLeft;
    float right = currentRight;
    for (int32_t n = 0; n < count; ++n) {
        const float s = Frames::at(frames, position);
        position = advance(position, delta);
        out[0] += s * left;
        out[1] += s * right;
        left += stepLeft;
        right += stepRight;
        out += 2;
    }
    currentLeft = left;
    currentRight = right;
    return position;
}

// Position of the n-th frame after `position` (n >= 1), with the low-bit rule applied.
int64_t positionAfter(int64_t position, int64_t delta, int32_t n) {
    return (position & ~int64_t(1)) + delta + int64_t(n - 1) * (delta & ~int64_t(1));
}

// Whether any frame of the span would address below the sample's first frame.
bool spanReachesBelowStart(int64_t position, int64_t delta, int32_t count) {
    if (position < 0) return true;
    return count > 1 && positionAfter(position, delta, count - 1) < 0;
}

// Frames until the voice crosses its loop or sample end; -1 when that lies beyond any span.
int64_t framesToEnd(const Voice& voice, const Sample& sample, int64_t position) {
    const int64_t loopStart = int64_t(sample.loopStart) << 32;
    const int64_t loopEnd = int64_t(uint64_t(sample.loopStart) + sample.loopLength) << 32;
    const int64_t distance = voice.direction == kBackward ? position - loopStart : loopEnd - position;
    if (distance <= 0) return 0;
    if ((distance >> 32) >= (int64_t(1) << 24)) return -1;
    const uint64_t distance24 = uint64_t(distance) >> 8;
    const uint64_t step24 = (uint64_t(uint32_t(voice.stepInt)) << 24) + (voice.stepFraction >> 8);
    if (step24 == 0) return -1;  // never given a pitch: it does not move
    return int64_t((distance24 + step24 - 1) / step24);
}

// At the loop or sample end: wrap, turn, or stop. False when the voice stopped.
bool passEnd(Voice& voice, const Sample& sample, int64_t& position) {
    const int64_t loopStart = int64_t(sample.loopStart) << 32;
    const int64_t loopEnd = int64_t(uint64_t(sample.loopStart) + sample.loopLength) << 32;
    if (sample.loopLength == 0) {
        // Nothing to loop over: treat as the end of the sample.
    } else if (sample.loopMode == kLoopForward) {
        const int64_t length = int64_t(sample.loopLength) << 32;
        position -= length;
        while ((position >> 32) >= (loopEnd >> 32)) position -= length;
        return true;
    } else if (sample.loopMode == kLoopPingPong) {
        if (voice.direction == kForward) {
            position = 2 * loopEnd - 1 - position;
            voice.direction = kBackward;
            if ((position >> 32) < (loopStart >> 32)) {
                position = 2 * loopStart - 1 - position;
                voice.direction = kForward;
            }
        } else {
            position = 2 * loopStart - 1 - position;
            voice.direction = kForward;
            if ((position >> 32) >= (loopEnd >> 32)) {
                position = 2 * loopEnd - 1 - position;
                voice.direction = kBackward;
            }
        }
        return true;
    }
    voice.sample = nullptr;
    position = 0;
    return false;
}

// Advances a ramp's gains over `count` frames with the same additions as renderRamp.
void rampGains(int32_t count, float& currentLeft, float& currentRight, float stepLeft, float stepRight) {
    float left = currentLeft;
    float right = currentRight;
    for (int32_t n = 0; n < count; ++n) {
        left += stepLeft;
        right += stepRight;
    }
    currentLeft = left;
    currentRight = right;
}

// Mixes the voice into `destination` (null: moves it through the frames as mixing would,
// adding nothing).
void mixVoice(const XmPlayer& player, FlatLoop flatLoop, Voice& voice, float* destination, int32_t frames) {
    float* cursor = destination;
    int32_t remaining = frames;
    int64_t position = positionOf(voice);
    while (remaining > 0) {
        const Sample& sample = *voice.sample;
        if (sample.data == nullptr) {
            // Nothing to read (an empty slot): the voice ends before its first frame.
            voice.sample = nullptr;
            position = 0;
            break;
        }
        int32_t count = remaining;
        bool hitEnd = false;
        const int64_t toEnd = framesToEnd(voice, sample, position);
        if (toEnd >= 0 && toEnd <= count) {
            count = int32_t(toEnd);
            hitEnd = true;
        }

        bool ramping = false;
        if (voice.rampFramesLeft > 0 && voice.leftTarget == voice.lastLeft && voice.rightTarget == voice.lastRight) {
            ramping = true;
        } else {
            voice.lastLeft = voice.leftTarget;
            voice.lastRight = voice.rightTarget;
            if (voice.leftTarget != voice.rampLeft / 256) {
                voice.rampLeftStep =
                    float(voice.leftTarget - voice.rampLeft / 256) * (1.0f / 255.0f) * player.rampReciprocal;
                ramping = true;
            }
            if (voice.rightTarget != voice.rampRight / 256) {
                voice.rampRightStep =
                    float(voice.rightTarget - voice.rampRight / 256) * (1.0f / 255.0f) * player.rampReciprocal;
                ramping = true;
            }
            if (ramping) voice.rampFramesLeft = player.rampSteps;
        }
        bool rampShortened = false;
        if (ramping && voice.rampFramesLeft < count) {
            count = voice.rampFramesLeft;
            rampShortened = true;
        }

        const float targetLeft = float(voice.leftTarget) * (1.0f / 255.0f);
        const float targetRight = float(voice.rightTarget) * (1.0f / 255.0f);
        float currentLeft = float(voice.rampLeft) * (1.0f / 256.0f) * (1.0f / 255.0f);
        float currentRight = float(voice.rampRight) * (1.0f / 256.0f) * (1.0f / 255.0f);

        const uint64_t step = stepOf(voice);
        const int64_t delta = voice.direction == kBackward ? -int64_t(step) : int64_t(step);
        const bool silent =
            !ramping && voice.leftTarget == 0 && voice.rightTarget == 0 && voice.rampLeft == 0 && voice.rampRight == 0;
        if (count > 0 && cursor == nullptr) {
            if (ramping) rampGains(count, currentLeft, currentRight, voice.rampLeftStep, voice.rampRightStep);
            position = positionAfter(position, delta, count);
        } else if (silent && count > 0) {
            // A voice faded out on its partner's new note runs on at zero gain: adding its
            // zeros changes no output value, so only its position moves.
            position = positionAfter(position, delta, count);
        } else if (count > 0) {
            const int16_t* data = sample.data;
            const bool guarded = spanReachesBelowStart(position, delta, count);
            if (ramping) {
                position = guarded ? renderRamp<GuardedFrames>(cursor, count, data, position, delta, currentLeft,
                                                               currentRight, voice.rampLeftStep, voice.rampRightStep)
                                   : renderRamp<PlainFrames>(cursor, count, data, position, delta, currentLeft,
                                                             currentRight, voice.rampLeftStep, voice.rampRightStep);
            } else {
                position = guarded ? renderFlat<GuardedFrames>(cursor, count, data, position, delta, targetLeft,
                                                               targetRight, currentLeft, currentRight)
                                   : flatLoop(cursor, count, data, position, delta, targetLeft, targetRight,
                                              currentLeft, currentRight);
            }
        }
        if (cursor != nullptr) cursor += 2 * count;
        remaining -= count;

        if (ramping) {
            voice.rampLeft = int32_t(std::nearbyint(double(currentLeft) * 255.0 * 256.0));
            voice.rampRight = int32_t(std::nearbyint(double(currentRight) * 255.0 * 256.0));
            voice.rampFramesLeft -= count;
            if (voice.rampFramesLeft <= 0) {
                voice.rampFramesLeft = 0;
                voice.rampLeftStep = 0.0f;
                voice.rampRightStep = 0.0f;
                voice.rampLeft = voice.leftTarget * 256;
                voice.rampRight = voice.rightTarget * 256;
                if (rampShortened) continue;
            }
        }
        if (!hitEnd || !passEnd(voice, sample, position)) break;
    }
    storePosition(voice, position);
}

}  // namespace

XmPlayerPtr createXmPlayer() {
    XmPlayerPtr player(new (std::nothrow) XmPlayer{});
    if (player != nullptr) initMixer(*player, 44100);
    return player;
}

void XmPlayerDeleter::operator()(XmPlayer* player) const { delete player; }

void initMixer(XmPlayer& player, int32_t rate) {
    assert(rate > 0);
    if (rate <= 0) rate = 44100;
    player.mixRate = rate;
    player.rampSteps = int32_t(int64_t(rate) * 128 / 44100);
    player.rampReciprocal = player.rampSteps > 0 ? 1.0f / float(player.rampSteps) : 0.0f;
    player.mixKernel = widestMixKernel();
    silenceVoices(player);
}

bool mixKernelRuns(MixKernel kernel) {
    switch (kernel) {
    case MixKernel::kScalar: return true;
    case MixKernel::kSse2:
#if MEADOW_SSE2_MIX
        return true;
#else
        return false;
#endif
    case MixKernel::kAvx2:
#if MEADOW_AVX2_MIX
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    case MixKernel::kAvx512:
#if MEADOW_AVX2_MIX
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
            __builtin_cpu_supports("avx512bw");
#else
        return false;
#endif
    }
    return false;
}

MixKernel widestMixKernel() {
    static const MixKernel widest = mixKernelRuns(MixKernel::kAvx512) ? MixKernel::kAvx512
        : mixKernelRuns(MixKernel::kAvx2)                             ? MixKernel::kAvx2
        : mixKernelRuns(MixKernel::kSse2)                             ? MixKernel::kSse2
                                                                      : MixKernel::kScalar;
    return widest;
}

void silenceVoices(XmPlayer& player) {
    std::memset(player.voices, 0, sizeof player.voices);
    for (int i = 0; i < kVoiceCount; ++i) {
        player.voices[i].index = i;
        player.voices[i].direction = kForward;
    }
}

int32_t mixRate(const XmPlayer& player) { return player.mixRate; }
int32_t rampSteps(const XmPlayer& player) { return player.rampSteps; }

Voice* voiceAt(XmPlayer& player, int index) {
    assert(index >= 0 && index < kVoiceCount);
    return &player.voices[index];
}

void setTempo(XmPlayer& player, Song* song, int32_t bpm) {
    // A BPM of 0 or less has no tick length; such a module plays at the format's default.
    if (bpm <= 0) bpm = 125;
    song->bpm = bpm;
    const double frames = 1000.0 / (double(bpm) * double(0.4f)) * double(player.mixRate) * double(0.001f);
    // At absurdly low rates a tick could round to no frames at all and the audio output
    // would never leave it.
    song->samplesPerTick = frames < 1.0 ? 1 : int32_t(frames);
}

Voice* startVoice(XmPlayer& player, Voice* voice, const Sample* sample) {
    if (voice->sample != nullptr) {
        // The old note stays on this voice and fades out over the next ramp; a copy of the
        // voice's settings carries the new note on the partner, so the two crossfade.
        const int partner =
            voice->index < kPartnerDistance ? voice->index + kPartnerDistance : voice->index - kPartnerDistance;
        Voice* next = &player.voices[partner];
        *next = *voice;
        next->index = partner;
        voice->volume = 0;
        voice->leftTarget = 0;
        voice->rightTarget = 0;
        voice = next;
    }
    voice->sample = sample;
    if (uint64_t(voice->startOffset) >= uint64_t(sample->loopStart) + sample->loopLength) voice->startOffset = 0;
    voice->positionInt = int32_t(voice->startOffset);
    voice->positionFraction = 0;
    voice->direction = kForward;
    voice->startOffset = 0;
    // The new note fades in from silence.
    voice->rampLeft = 0;
    voice->rampRight = 0;
    voice->rampFramesLeft = 0;
    return voice;
}

void setVoiceVolume(Voice* voice, int32_t volume) {
    voice->volume = volume;
    voice->leftTarget = voice->pan * volume / 255;
    voice->rightTarget = (255 - voice->pan) * volume / 255;
}

void setVoicePan(Voice* voice, int32_t pan) {
    voice->pan = pan;
    voice->leftTarget = voice->volume * pan / 255;
    voice->rightTarget = (255 - pan) * voice->volume / 255;
}

void setVoiceFrequency(const XmPlayer& player, Voice* voice, int32_t hertz) {
    const uint32_t f = uint32_t(hertz < 100 ? 100 : hertz);
    const uint32_t rate = uint32_t(player.mixRate);
    voice->stepInt = int32_t(f / rate);
    voice->stepFraction = uint32_t((uint64_t(f % rate) << 32) / rate);
}

void rewindVoice(Voice* voice) {
    voice->positionInt = 0;
    voice->positionFraction = 0;
    voice->startOffset = 0;
}

namespace {

// Mixes voices [firstVoice, endVoice) in slot order into `destination` (null: moves them on
// without mixing).
void passVoices(XmPlayer& player, float* destination, int32_t frames, int32_t firstVoice, int32_t endVoice) {
    assert(firstVoice >= 0 && firstVoice <= endVoice && endVoice <= kMixedVoices);
    if (frames <= 0) return;
    const FlatLoop flatLoop = flatLoopFor(player.mixKernel);
    for (int32_t v = firstVoice; v < endVoice; ++v) {
        Voice& voice = player.voices[v];
        if (voice.sample != nullptr) mixVoice(player, flatLoop, voice, destination, frames);
    }
}

}  // namespace

void mixVoices(XmPlayer& player, float* destination, int32_t frames, int32_t firstVoice, int32_t endVoice) {
    assert(destination != nullptr || frames <= 0);
    passVoices(player, destination, frames, firstVoice, endVoice);
}

void advanceVoices(XmPlayer& player, int32_t frames, int32_t firstVoice, int32_t endVoice) {
    passVoices(player, nullptr, frames, firstVoice, endVoice);
}

void mixSpan(XmPlayer& player, float* destination, int32_t frames) {
    mixVoices(player, destination, frames, 0, kMixedVoices);
}
