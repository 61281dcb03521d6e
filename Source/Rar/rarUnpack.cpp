// The RAR 2.0 decoder: LZ matches over a 1 MiB window with canonical Huffman codes, and
// the audio mode's adaptive linear prediction. Output bytes are those of the 2.0 format;
// the speed comes from a 64-bit bit buffer, a direct lookup on the first bits of every code
// (with the count of extra bits that follow it), word copies of matches whose source is at
// least eight bytes away, and hot state kept in locals.
#include <cstdlib>
#include <cstring>

#include "Rar/rarInternal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rar::detail {
namespace {

static_assert(kLengthSlotBase.value[27] == 224 && kDistanceSlotBase.value[47] == 983040 &&
              kShortDistanceSlotBase.value[7] == 192);

// Refill thresholds of the input buffer: the main loop, the start of a table definition
// and each of its lengths.
constexpr uint32_t kRefillInLoop = 8162;
constexpr uint32_t kRefillInTables = 8167;
constexpr uint32_t kRefillInLengths = 8187;
constexpr uint32_t kKeptOnRefill = 32;
// Free window bytes below which the unflushed data is copied out: more than the longest match.
constexpr uint32_t kFlushMargin = 270;
// Decoding that has consumed this far past the packed data reads only stale buffer bytes:
// the member is damaged, and stopping here keeps a truncated stream from spinning on.
constexpr uint32_t kOverreadSlack = 4;

// The bit cursor over the input buffer, copied into locals in the hot loop.
struct Bits {
    const uint8_t* in;
    uint32_t addr;
    uint32_t bit;

    // The 16 bits at the cursor: one big-endian load of four bytes (the input buffer's
    // padding keeps the fourth one inside it) instead of three byte loads.
    uint32_t peek() const {
        uint32_t v;
        std::memcpy(&v, in + addr, sizeof v);
        return (__builtin_bswap32(v) << bit) >> 16;
    }
    void skip(uint32_t n) {
        n += bit;
        addr += n >> 3;
        bit = n & 7;
    }
    uint32_t take(uint32_t n) {  // n in 0..16
        const uint32_t v = peek() >> (16 - n);
        skip(n);
        return v;
    }
};

uint32_t symbolAt(const HuffmanTable& t, uint32_t length, uint32_t b) {
    uint32_t index = t.decodePos[length] + ((b - t.decodeLen[length - 1]) >> (16 - length));
    // Incomplete and over-subscribed length sets send some codes past the table.
    if (index >= t.maxNum) index = 0;
    return t.decodeNum[index];
}

// The length of a code longer than kQuickBits whose first 16 bits are b.
uint32_t longCodeLength(const HuffmanTable& t, uint32_t b) {
    uint32_t length = kQuickBits + 1;
    while (length < 15 && b >= t.decodeLen[length]) ++length;
    return length;
}

constexpr uint32_t kQuickLengthMask = (1u << kQuickLengthBits) - 1;
constexpr uint32_t kQuickSymbolMask = (1u << (kQuickExtraShift - kQuickSymbolShift)) - 1;

inline uint32_t quickSymbol(uint32_t entry) { return (entry >> kQuickSymbolShift) & kQuickSymbolMask; }

inline uint32_t decodeSymbol(const HuffmanTable& t, Bits& bits) {
    const uint32_t b = bits.peek() & 0xFFFE;
    const uint32_t quick = t.quick[b >> (16 - kQuickBits)];
    if (quick != 0) {
        bits.skip(quick & kQuickLengthMask);
        return quickSymbol(quick);
    }
    const uint32_t length = longCodeLength(t, b);
    bits.skip(length);
    return symbolAt(t, length, b);
}

// The hot loop's bit cursor: the next unread bits left-aligned in a register, refilled with
// one unaligned eight-byte load. It reads exactly the buffer bytes the byte cursor would
// (the input padding covers the load's overhang), so damaged streams decode the same.
struct BitBuffer {
    uint64_t bits;   // unread bits from the most significant one down; zeros below `count`
    uint32_t count;  // valid bits in `bits`
    uint32_t next;   // byte index of the next load

    void start(const uint8_t* in, uint32_t addr, uint32_t bit) {
        bits = 0;
        count = 0;
        next = addr;
        refill(in);
        consume(bit);
    }
    // Tops the buffer up to at least 56 bits: enough for any one symbol with its extra bits.
    void refill(const uint8_t* in) {
        uint64_t v;
        std::memcpy(&v, in + next, sizeof v);
        bits |= __builtin_bswap64(v) >> count;
        next += (63 - count) >> 3;
        count |= 56;
    }
    uint32_t position() const { return next * 8 - count; }  // in bits from the buffer's start
    void consume(uint32_t n) {
        bits <<= n;
        count -= n;
    }
    uint32_t take(uint32_t n) {  // n in 0..16
        const uint32_t v = uint32_t((bits >> 32) >> (32 - n));
        consume(n);
        return v;
    }
};

// Decodes a symbol and returns it with the count of extra bits sent after it
// (extraBits[symbol] << kQuickExtraShift), which the quick lookup holds ready, so that
// reading those bits need not wait for a second table load.
inline uint32_t decodeWithExtraCount(const HuffmanTable& t, BitBuffer& bits, const uint8_t* extraBits) {
    const uint32_t quick = t.quick[bits.bits >> (64 - kQuickBits)];
    if (__builtin_expect(quick != 0, 1)) {
        bits.consume(quick & kQuickLengthMask);
        return quick;
    }
    const uint32_t b = uint32_t(bits.bits >> 48) & 0xFFFE;
    const uint32_t length = longCodeLength(t, b);
    bits.consume(length);
    const uint32_t symbol = symbolAt(t, length, b);
    return uint32_t(extraBits[symbol]) << kQuickExtraShift | symbol << kQuickSymbolShift;
}

inline uint32_t decodeSymbol(const HuffmanTable& t, BitBuffer& bits) {
    const uint32_t quick = t.quick[bits.bits >> (64 - kQuickBits)];
    if (__builtin_expect(quick != 0, 1)) {
        bits.consume(quick & kQuickLengthMask);
        return quickSymbol(quick);
    }
    const uint32_t b = uint32_t(bits.bits >> 48) & 0xFFFE;
    const uint32_t length = longCodeLength(t, b);
    bits.consume(length);
    return symbolAt(t, length, b);
}

// Extra bits after each literal-table symbol: short-distance and match-length slots.
struct LiteralExtraBits {
    uint8_t count[kLiteralCount];
    constexpr LiteralExtraBits() : count{} {
        for (uint32_t s = 261; s < 269; ++s) count[s] = kShortDistanceSlotBits[s - 261];
        for (uint32_t s = 270; s < kLiteralCount; ++s) count[s] = kLengthSlotBits[s - 270];
    }
};
constexpr LiteralExtraBits kLiteralExtraBits;

void buildHuffmanTable(const uint8_t* lengths, HuffmanTable& t, uint32_t count, const uint8_t* extraBits = nullptr) {
    uint32_t lenCount[16] = {};
    for (uint32_t i = 0; i < count; ++i) ++lenCount[lengths[i] & 15];
    lenCount[0] = 0;
    t.decodeLen[0] = 0;
    t.decodePos[0] = 0;
    uint32_t n = 0;
    for (uint32_t i = 1; i < 16; ++i) {
        n = 2 * (n + lenCount[i]);
        const uint32_t limit = n << (15 - i);
        t.decodeLen[i] = limit > 0xFFFF ? 0xFFFF : limit;
        t.decodePos[i] = t.decodePos[i - 1] + lenCount[i - 1];
    }
    uint32_t nextPlace[16];
    std::memcpy(nextPlace, t.decodePos, sizeof nextPlace);
    std::memset(t.decodeNum, 0, sizeof t.decodeNum);
    for (uint32_t symbol = 0; symbol < count; ++symbol) {
        const uint32_t length = lengths[symbol] & 15;
        if (length != 0) t.decodeNum[nextPlace[length]++] = uint16_t(symbol);
    }
    t.maxNum = count;

    // decodeLen never decreases, so each code length owns one run of prefixes: those whose
    // 16-bit value lies below its limit and not below the shorter length's limit. Within a
    // run that starts on a code boundary, every code covers 2^(kQuickBits - length) prefixes.
    constexpr uint32_t kPrefixes = 1u << kQuickBits;
    constexpr uint32_t kShift = 16 - kQuickBits;
    uint32_t prefix = 0;
    for (uint32_t length = 1; length <= uint32_t(kQuickBits) && prefix < kPrefixes; ++length) {
        uint32_t end = (t.decodeLen[length] + (1u << kShift) - 1) >> kShift;
        if (end > kPrefixes) end = kPrefixes;
        const uint32_t low = t.decodeLen[length - 1];
        const bool aligned = (low & ((1u << (16 - length)) - 1)) == 0;
        const uint32_t step = aligned ? 1u << (kQuickBits - length) : 1;
        while (prefix < end) {
            const uint32_t symbol = symbolAt(t, length, prefix << kShift);
            const uint32_t extra = extraBits ? extraBits[symbol] : 0;
            const uint32_t entry = extra << kQuickExtraShift | symbol << kQuickSymbolShift | length;
            const uint32_t runEnd = prefix + step < end ? prefix + step : end;
            for (; prefix < runEnd; ++prefix) t.quick[prefix] = entry;
        }
    }
    for (; prefix < kPrefixes; ++prefix) t.quick[prefix] = 0;
}

void refillInput(ReaderState& r, bool first) {
    Decoder& d = *r.decoder;
    if (first) {
        const uint32_t got = readPacked(r, d.input, kInputSize);
        d.inAddr = 0;
        d.readTop = got;
        d.validEnd = got;
        return;
    }
    constexpr uint32_t keptFrom = kInputSize - kKeptOnRefill;
    std::memmove(d.input, d.input + keptFrom, kKeptOnRefill);
    // Refills happen only past keptFrom, so this is inAddr modulo 32.
    d.inAddr -= keptFrom;
    const uint32_t keptValid = d.validEnd > keptFrom ? d.validEnd - keptFrom : 0;
    const uint32_t got = readPacked(r, d.input + kKeptOnRefill, keptFrom);
    d.readTop = got != 0 ? got + kKeptOnRefill : d.inAddr;
    d.validEnd = got != 0 ? got + kKeptOnRefill : keptValid;
}

// Reads a table definition. False for a definition that cannot be decoded (damaged data).
bool readTables(ReaderState& r) {
    Decoder& d = *r.decoder;
    if (d.inAddr > kRefillInTables) refillInput(r, false);
    Bits bits{d.input, d.inAddr, d.inBit};
    const uint32_t b = bits.peek();
    d.audioMode = (b & 0x8000) != 0;
    if (!(b & 0x4000)) std::memset(d.oldLengths, 0, sizeof d.oldLengths);
    bits.skip(2);
    uint32_t tableSize = kLiteralCount + kDistanceCount + kRepeatLengthCount;
    if (d.audioMode) {
        d.channels = ((b >> 12) & 3) + 1;
        if (d.curChannel >= d.channels) d.curChannel = 0;
        bits.skip(2);
        tableSize = kAudioCount * d.channels;
    }
    uint8_t bitLengths[kBitLengthCount];
    for (uint8_t& length : bitLengths) length = uint8_t(bits.take(4));
    buildHuffmanTable(bitLengths, d.bitLengthTable, kBitLengthCount);

    uint8_t lengths[kLengthTableSize];
    for (uint32_t i = 0; i < tableSize;) {
        if (bits.addr > kRefillInLengths) {
            d.inAddr = bits.addr;
            refillInput(r, false);
            bits.addr = d.inAddr;
        }
        const uint32_t s = decodeSymbol(d.bitLengthTable, bits);
        if (s < 16) {
            lengths[i] = uint8_t((s + d.oldLengths[i]) & 15);
            ++i;
        } else if (s == 16) {
            // Nothing to repeat before the first length: the data is damaged.
            if (i == 0) {
                d.inAddr = bits.addr;
                d.inBit = bits.bit;
                return false;
            }
            for (uint32_t n = bits.take(2) + 3; n > 0 && i < tableSize; --n, ++i) lengths[i] = lengths[i - 1];
        } else {
            const uint32_t zeros = s == 17 ? bits.take(3) + 3 : bits.take(7) + 11;
            for (uint32_t n = zeros; n > 0 && i < tableSize; --n, ++i) lengths[i] = 0;
        }
    }
    d.inAddr = bits.addr;
    d.inBit = bits.bit;

    if (d.audioMode) {
        for (uint32_t c = 0; c < d.channels; ++c)
            buildHuffmanTable(lengths + kAudioCount * c, d.audioTables[c], kAudioCount);
    } else {
        buildHuffmanTable(lengths, d.literalTable, kLiteralCount, kLiteralExtraBits.count);
        buildHuffmanTable(lengths + kLiteralCount, d.distanceTable, kDistanceCount, kDistanceSlotBits);
        buildHuffmanTable(lengths + kLiteralCount + kDistanceCount, d.repeatLengthTable, kRepeatLengthCount);
    }
    // Only the entries this definition read are carried over; the entries behind them keep
    // the values of earlier, larger definitions, so a later delta-coded definition that
    // reads more entries adds to defined lengths.
    std::memcpy(d.oldLengths, lengths, tableSize);
    return true;
}

inline uint32_t absolute(int32_t x) {
    const int32_t sign = x >> 31;
    return uint32_t((x ^ sign) - sign);
}

// Every 32 bytes the coefficient whose change would have predicted best moves one step;
// ties go to the earliest candidate in the order none, k1-, k1+, k2-, ..., k5+.
void adaptCoefficients(AudioChannelState& v) {
    uint32_t best = 0;
    uint32_t bestDif = v.difNone;
    for (uint32_t i = 0; i < 5; ++i) {
        if (v.difMinus[i] < bestDif) bestDif = v.difMinus[i], best = 1 + 2 * i;
        if (v.difPlus[i] < bestDif) bestDif = v.difPlus[i], best = 2 + 2 * i;
    }
    v.difNone = 0;
    std::memset(v.difMinus, 0, sizeof v.difMinus);
    std::memset(v.difPlus, 0, sizeof v.difPlus);
    if (best != 0) {
        int32_t& k = v.k[(best - 1) / 2];
        if (best & 1) {
            if (k >= -16) --k;
        } else if (k < 16) {
            ++k;
        }
    }
}

inline uint8_t decodeAudioByte(AudioChannelState& v, int32_t& channelDelta, uint32_t delta) {
    const int32_t d1 = v.lastDelta;
    const int32_t d2 = v.lastDelta - v.delta[0];
    const int32_t d3 = v.delta[1];
    const int32_t d4 = v.delta[2];
    const int32_t cd = channelDelta;
    v.delta[0] = d1;
    v.delta[1] = d2;
    v.delta[2] = d3;
    v.delta[3] = d4;
    const int32_t prediction =
        ((8 * v.lastChar + v.k[0] * d1 + v.k[1] * d2 + v.k[2] * d3 + v.k[3] * d4 + v.k[4] * cd) >> 3) & 0xFF;
    const int32_t ch = prediction - int32_t(delta);
    const int32_t scaled = int32_t(int8_t(uint8_t(delta))) * 8;
    v.difNone += absolute(scaled);
#if defined(__SSE2__)
    // The four deltas side by side; the channel delta below.
    const __m128i deltas = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.delta));
    const __m128i scaledAll = _mm_set1_epi32(scaled);
    const auto addAbsolute = [](uint32_t* sums, __m128i x) {
        const __m128i sign = _mm_srai_epi32(x, 31);
        const __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums),
                         _mm_add_epi32(sum, _mm_sub_epi32(_mm_xor_si128(x, sign), sign)));
    };
    addAbsolute(v.difMinus, _mm_sub_epi32(scaledAll, deltas));
    addAbsolute(v.difPlus, _mm_add_epi32(scaledAll, deltas));
    v.difMinus[4] += absolute(scaled - cd);
    v.difPlus[4] += absolute(scaled + cd);
#else
    const int32_t against[5] = {d1, d2, d3, d4, cd};
    for (int i = 0; i < 5; ++i) {
        v.difMinus[i] += absolute(scaled - against[i]);
        v.difPlus[i] += absolute(scaled + against[i]);
    }
#endif
    v.lastDelta = channelDelta = int8_t(uint8_t(ch - v.lastChar));
    v.lastChar = ch;
    if ((++v.byteCount & 0x1F) == 0) adaptCoefficients(v);
    return uint8_t(ch);
}

// Copies the window's unflushed bytes to the member's buffer. False when they would pass
// UNP_SIZE (nothing is copied then).
bool flushWindow(ReaderState& r) {
    Decoder& d = *r.decoder;
    const uint32_t from = d.flushPos & kWindowMask;
    const uint32_t to = d.windowPos & kWindowMask;
    // Flushes come before the decoder laps the last one, so this is all it wrote since.
    const uint32_t count = (to - from) & kWindowMask;
    r.windowWritten += count;
    if (!r.wanted) return true;
    if (count == 0) return true;
    if (uint64_t(r.produced) + count > r.outputSize) {
        RAR_LOG("Fatal! Buffer overrun during decompression!");
        return false;
    }
    uint8_t* out = r.output + r.produced;
    if (from < to) {
        std::memcpy(out, r.window + from, count);
    } else {
        const uint32_t tail = kWindowSize - from;
        std::memcpy(out, r.window + from, tail);
        std::memcpy(out + tail, r.window, to);
    }
    r.produced += count;
    return true;
}

template <size_t N>
inline void copyBytes(uint8_t* destination, const uint8_t* source) {
    uint8_t chunk[N];
    std::memcpy(chunk, source, N);
    std::memcpy(destination, chunk, N);
}

inline void copyMatch(uint8_t* window, uint32_t& pos, uint32_t distance, uint32_t length) {
    const uint32_t from = (pos - distance) & kWindowMask;
    const uint32_t gap = from < pos ? pos - from : from - pos;
    // Bytes at and behind the match's end are never written ahead of time: a later match
    // nearly a window back may still read them.
    if (__builtin_expect(gap >= 8 && pos + length <= kWindowSize && from + length <= kWindowSize, 1)) {
        uint8_t* out = window + pos;
        const uint8_t* source = window + from;
        pos = (pos + length) & kWindowMask;
        if (length < 8) {
            // Source and destination are at least eight bytes apart: load both parts, then store.
            if (length >= 4) {
                uint32_t head, tail;
                std::memcpy(&head, source, 4);
                std::memcpy(&tail, source + length - 4, 4);
                std::memcpy(out, &head, 4);
                std::memcpy(out + length - 4, &tail, 4);
            } else {
                uint16_t head, tail;
                std::memcpy(&head, source, 2);
                std::memcpy(&tail, source + length - 2, 2);
                std::memcpy(out, &head, 2);
                std::memcpy(out + length - 2, &tail, 2);
            }
            return;
        }
        // Forward in chunks no longer than the gap: a source behind the destination then
        // reads only bytes already final, as the byte-by-byte copy does, and one ahead only
        // bytes not yet overwritten. The last chunk ends exactly at the match's end.
        uint32_t i = 0;
        if (gap >= 16) {
            for (; i + 16 < length; i += 16) copyBytes<16>(out + i, source + i);
            if (length - i > 8) copyBytes<8>(out + i, source + i);
        } else {
            for (; i + 8 < length; i += 8) copyBytes<8>(out + i, source + i);
        }
        copyBytes<8>(out + length - 8, source + length - 8);
        return;
    }
    // Runs closer than eight bytes repeat a short pattern; wrapping copies continue at the
    // window's start.
    for (uint32_t i = 0; i < length; ++i) {
        window[pos] = window[(pos - distance) & kWindowMask];
        pos = (pos + 1) & kWindowMask;
    }
}

void initDecoder(ReaderState& r, bool solid) {
    Decoder& d = *r.decoder;
    d.inAddr = 0;
    d.inBit = 0;
    if (solid) return;
    d.channelDelta = 0;
    d.curChannel = 0;
    std::memset(d.audioState, 0, sizeof d.audioState);
    std::memset(d.oldDist, 0, sizeof d.oldDist);
    d.oldDistPtr = 0;
    d.lastDist = 0;
    d.lastLength = 0;
    // Untouched pages of a fresh window stay unmapped until the member writes them.
    if (r.windowWritten != 0) std::memset(r.window, 0, r.windowWritten < kWindowSize ? r.windowWritten : kWindowSize);
    r.windowWritten = 0;
    std::memset(d.oldLengths, 0, sizeof d.oldLengths);
    d.windowPos = 0;
    d.flushPos = 0;
}

enum class RunEnd { complete, damaged, modeChanged };

// The symbol loop for one mode; a table definition that switches mode ends it. Each mode
// has its own copy so that the LZ loop keeps its bit buffer in a register instead of
// losing it to the audio predictor's state. Out of line, as the audio loop runs slower when
// both are inlined into one caller.
template <bool kAudio>
__attribute__((noinline)) RunEnd decodeRun(ReaderState& r) {
    Decoder& d = *r.decoder;
    // The hot state lives in locals and is handed back to the record around every call out
    // of the loop, so that none of it has to survive a call in a register.
    uint8_t* window;
    BitBuffer bits;
    uint32_t pos;
    int64_t left;
    // Copies of fields that change only in refills and table reads: window stores may
    // alias any byte, so the compiler would otherwise reload them for every symbol.
    uint32_t flushPos;
    uint32_t slowPosition;  // bit position from which the loop must refill or stop
    uint32_t channel = 0;   // audio only: the channel of the next byte
    uint32_t channels = 0;  // audio only
    const auto save = [&] {
        const uint32_t position = bits.position();
        d.inAddr = position >> 3;
        d.inBit = position & 7;
        d.windowPos = pos;
        d.bytesLeft = left;
        if constexpr (kAudio) d.curChannel = channel;
    };
    const auto load = [&] {
        window = r.window;
        bits.start(d.input, d.inAddr, d.inBit);
        pos = d.windowPos;
        left = d.bytesLeft;
        flushPos = d.flushPos;
        const uint32_t stopAddr = d.validEnd + kOverreadSlack;
        slowPosition = ((stopAddr < kRefillInLoop ? stopAddr : kRefillInLoop) + 1) * 8;
        if constexpr (kAudio) {
            channel = d.curChannel;
            channels = d.channels;
        }
    };
    load();

    while (left >= 0) {
        pos &= kWindowMask;
        if (__builtin_expect(bits.position() >= slowPosition, 0)) {
            if ((bits.position() >> 3) > kRefillInLoop) {
                save();
                refillInput(r, false);
                load();
            }
            if ((bits.position() >> 3) > d.validEnd + kOverreadSlack) {
                save();
                return RunEnd::damaged;
            }
        }
        if (((flushPos - pos) & kWindowMask) < kFlushMargin && flushPos != pos) {
            save();
            // After a failed flush the loop ends, as no further byte fits the member.
            if (!flushWindow(r)) d.bytesLeft = -1;
            d.flushPos = pos;
            load();
            continue;
        }
        bits.refill(d.input);

        if constexpr (kAudio) {
            const uint32_t s = decodeSymbol(d.audioTables[channel], bits);
            if (s == 256) {
                save();
                if (!readTables(r)) return RunEnd::damaged;
                if (d.audioMode != kAudio) return RunEnd::modeChanged;
                load();
                continue;
            }
            window[pos++] = decodeAudioByte(d.audioState[channel], d.channelDelta, s);
            if (++channel >= channels) channel = 0;
            --left;
            continue;
        }

        const uint32_t entry = decodeWithExtraCount(d.literalTable, bits, kLiteralExtraBits.count);
        const uint32_t s = quickSymbol(entry);
        if (s < 256) {
            window[pos++] = uint8_t(s);
            --left;
            continue;
        }
        uint32_t length;
        uint32_t distance;
        if (s > 269) {
            length = kLengthSlotBase.value[s - 270] + 3 + bits.take(entry >> kQuickExtraShift);
            const uint32_t distanceEntry = decodeWithExtraCount(d.distanceTable, bits, kDistanceSlotBits);
            const uint32_t code = quickSymbol(distanceEntry);
            distance = kDistanceSlotBase.value[code] + 1 + bits.take(distanceEntry >> kQuickExtraShift);
            if (distance >= 8192) ++length;
            if (distance >= 262144) ++length;
        } else if (s == 256) {
            length = d.lastLength;
            distance = d.lastDist;
        } else if (s < 261) {
            distance = d.oldDist[(d.oldDistPtr - (s - 256)) & 3];
            const uint32_t l = decodeSymbol(d.repeatLengthTable, bits);
            length = kLengthSlotBase.value[l] + 2 + bits.take(kLengthSlotBits[l]);
            if (distance >= 257) ++length;
            if (distance >= 8192) ++length;
            if (distance >= 262144) ++length;
        } else if (s < 269) {
            distance = kShortDistanceSlotBase.value[s - 261] + 1 + bits.take(entry >> kQuickExtraShift);
            length = 2;
        } else {
            save();
            if (!readTables(r)) return RunEnd::damaged;
            if (d.audioMode != kAudio) return RunEnd::modeChanged;
            load();
            continue;
        }
        d.oldDist[d.oldDistPtr & 3] = distance;
        ++d.oldDistPtr;
        d.lastDist = distance;
        d.lastLength = length;
        left -= length;
        copyMatch(window, pos, distance, length);
    }
    save();
    return RunEnd::complete;
}

// False when the data turned out damaged (no table definition to read, or the packed data
// is used up long before the member is complete).
bool decodeSymbols(ReaderState& r) {
    for (;;) {
        const RunEnd end = r.decoder->audioMode ? decodeRun<true>(r) : decodeRun<false>(r);
        if (end != RunEnd::modeChanged) return end == RunEnd::complete;
    }
}

// Reads the table definition that may follow the member's last symbol, so that a solid
// member after it starts with the right tables.
void readLastTables(ReaderState& r) {
    Decoder& d = *r.decoder;
    if (d.readTop < d.inAddr + 5) return;
    Bits bits{d.input, d.inAddr, d.inBit};
    const uint32_t s =
        d.audioMode ? decodeSymbol(d.audioTables[d.curChannel], bits) : decodeSymbol(d.literalTable, bits);
    d.inAddr = bits.addr;
    d.inBit = bits.bit;
    if (s == (d.audioMode ? 256u : 269u)) readTables(r);
}

}  // namespace

void unpackMember(ReaderState& r) {
    Decoder& d = *r.decoder;
    const bool solid = (r.header.headFlags & kFlagSolid) != 0;
    initDecoder(r, solid);
    refillInput(r, true);
    bool intact = solid || readTables(r);
    d.bytesLeft = int64_t(r.header.unpSize) - 1;
    if (intact) intact = decodeSymbols(r);
    if (intact) readLastTables(r);
    d.windowPos &= kWindowMask;
    flushWindow(r);
    d.flushPos = d.windowPos;
}

}  // namespace rar::detail
