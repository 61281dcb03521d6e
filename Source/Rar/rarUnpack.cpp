// The RAR 2.0 decoder: LZ matches over a 1 MiB window with canonical Huffman codes, and
// the audio mode's adaptive linear prediction. Output bytes are those of the 2.0 format;
// the speed comes from a direct lookup on the first bits of every code, block copies of
// matches that neither overlap nor wrap, and hot state kept in locals.
#include <cstdlib>
#include <cstring>

#include "Rar/rarInternal.h"

namespace rar::detail {
namespace {

constexpr uint8_t kLengthBits[kRepeatLengthCount] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                     2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t kDistanceBits[kDistanceCount] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                   7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                                                   15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
constexpr uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

template <size_t N>
struct Bases {
    uint32_t value[N];
    constexpr explicit Bases(const uint8_t (&bits)[N]) : value{} {
        for (size_t i = 1; i < N; ++i) value[i] = value[i - 1] + (uint32_t(1) << bits[i - 1]);
    }
};
constexpr Bases kLengthBase(kLengthBits);
constexpr Bases kDistanceBase(kDistanceBits);
constexpr Bases kShortBase(kShortBits);
static_assert(kLengthBase.value[27] == 224 && kDistanceBase.value[47] == 983040 && kShortBase.value[7] == 192);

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

uint32_t decodeLongCode(const HuffmanTable& t, Bits& bits, uint32_t b) {
    uint32_t length = kQuickBits + 1;
    while (length < 15 && b >= t.decodeLen[length]) ++length;
    bits.skip(length);
    return symbolAt(t, length, b);
}

inline uint32_t decodeSymbol(const HuffmanTable& t, Bits& bits) {
    const uint32_t b = bits.peek() & 0xFFFE;
    const uint32_t quick = b >> (16 - kQuickBits);
    const uint32_t length = t.quickLength[quick];
    if (length != 0) {
        bits.skip(length);
        return t.quickSymbol[quick];
    }
    return decodeLongCode(t, bits, b);
}

void buildHuffmanTable(const uint8_t* lengths, HuffmanTable& t, uint32_t count) {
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

    // decodeLen never decreases, so the code length grows with the prefix.
    uint32_t length = 1;
    for (uint32_t prefix = 0; prefix < (1u << kQuickBits); ++prefix) {
        const uint32_t b = prefix << (16 - kQuickBits);
        while (length < 15 && b >= t.decodeLen[length]) ++length;
        if (length > uint32_t(kQuickBits)) {
            std::memset(t.quickLength + prefix, 0, (1u << kQuickBits) - prefix);
            break;
        }
        t.quickSymbol[prefix] = uint16_t(symbolAt(t, length, b));
        t.quickLength[prefix] = uint8_t(length);
    }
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
        for (uint32_t c = 0; c < d.channels; ++c) buildHuffmanTable(lengths + kAudioCount * c, d.audioTables[c], kAudioCount);
    } else {
        buildHuffmanTable(lengths, d.literalTable, kLiteralCount);
        buildHuffmanTable(lengths + kLiteralCount, d.distanceTable, kDistanceCount);
        buildHuffmanTable(lengths + kLiteralCount + kDistanceCount, d.repeatLengthTable, kRepeatLengthCount);
    }
    // Only the entries this definition read are carried over; the entries behind them keep
    // the values of earlier, larger definitions, so a later delta-coded definition that
    // reads more entries adds to defined lengths.
    std::memcpy(d.oldLengths, lengths, tableSize);
    return true;
}

uint8_t decodeAudioByte(Decoder& d, uint32_t delta) {
    AudioChannelState& v = d.audioState[d.curChannel];
    ++v.byteCount;
    v.d4 = v.d3;
    v.d3 = v.d2;
    v.d2 = v.lastDelta - v.d1;
    v.d1 = v.lastDelta;
    const int32_t prediction =
        ((8 * v.lastChar + v.k1 * v.d1 + v.k2 * v.d2 + v.k3 * v.d3 + v.k4 * v.d4 + v.k5 * d.channelDelta) >> 3) & 0xFF;
    const int32_t ch = prediction - int32_t(delta);
    const int32_t scaled = int32_t(int8_t(uint8_t(delta))) * 8;
    const int32_t against[5] = {v.d1, v.d2, v.d3, v.d4, d.channelDelta};
    v.dif[0] += uint32_t(std::abs(scaled));
    for (int i = 0; i < 5; ++i) {
        v.dif[1 + 2 * i] += uint32_t(std::abs(scaled - against[i]));
        v.dif[2 + 2 * i] += uint32_t(std::abs(scaled + against[i]));
    }
    v.lastDelta = d.channelDelta = int8_t(uint8_t(ch - v.lastChar));
    v.lastChar = ch;

    if ((v.byteCount & 0x1F) == 0) {
        uint32_t best = 0;
        for (uint32_t i = 1; i < 11; ++i)
            if (v.dif[i] < v.dif[best]) best = i;
        std::memset(v.dif, 0, sizeof v.dif);
        int32_t* const coefficients[5] = {&v.k1, &v.k2, &v.k3, &v.k4, &v.k5};
        if (best != 0) {
            int32_t& k = *coefficients[(best - 1) / 2];
            if (best & 1) {
                if (k >= -16) --k;
            } else if (k < 16) {
                ++k;
            }
        }
    }
    return uint8_t(ch);
}

// Copies the window's unflushed bytes to the member's buffer. False when they would pass
// UNP_SIZE (nothing is copied then).
bool flushWindow(ReaderState& r) {
    Decoder& d = *r.decoder;
    if (!r.wanted) return true;
    const uint32_t from = d.flushPos & kWindowMask;
    const uint32_t to = d.windowPos & kWindowMask;
    const uint32_t count = (to - from) & kWindowMask;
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

inline void copyMatch(uint8_t* window, uint32_t& pos, uint32_t distance, uint32_t length) {
    const uint32_t from = (pos - distance) & kWindowMask;
    // A source ahead of the destination, or one that ends before it, reads only bytes the
    // copy has not yet written, exactly as the byte-by-byte copy does.
    if (pos + length <= kWindowSize && from + length <= kWindowSize && (from > pos || pos - from >= length)) {
        std::memmove(window + pos, window + from, length);
        pos = (pos + length) & kWindowMask;
        return;
    }
    // Overlapping copies repeat the pattern; wrapping copies continue at the window's start.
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
    if (!r.windowClean) std::memset(r.window, 0, kWindowSize);
    r.windowClean = false;
    std::memset(d.oldLengths, 0, sizeof d.oldLengths);
    d.windowPos = 0;
    d.flushPos = 0;
}

// The symbol loop. False when the data turned out damaged (no table definition to read,
// or the packed data is used up long before the member is complete).
bool decodeSymbols(ReaderState& r) {
    Decoder& d = *r.decoder;
    uint8_t* const window = r.window;
    Bits bits{d.input, d.inAddr, d.inBit};
    uint32_t pos = d.windowPos;
    int64_t left = d.bytesLeft;
    // Copies of fields that change only in refills and table reads: window stores may
    // alias any byte, so the compiler would otherwise reload them for every symbol.
    uint32_t flushPos = d.flushPos;
    uint32_t stopAddr = d.validEnd + kOverreadSlack;
    bool audioMode = d.audioMode;
    const auto save = [&] {
        d.inAddr = bits.addr;
        d.inBit = bits.bit;
        d.windowPos = pos;
        d.bytesLeft = left;
    };
    const auto load = [&] {
        bits.addr = d.inAddr;
        bits.bit = d.inBit;
        pos = d.windowPos;
        stopAddr = d.validEnd + kOverreadSlack;
        audioMode = d.audioMode;
    };

    while (left >= 0) {
        pos &= kWindowMask;
        if (bits.addr > kRefillInLoop) {
            save();
            refillInput(r, false);
            load();
        }
        if (bits.addr > stopAddr) {
            save();
            return false;
        }
        if (((flushPos - pos) & kWindowMask) < kFlushMargin && flushPos != pos) {
            save();
            const bool flushed = flushWindow(r);
            d.flushPos = flushPos = pos;
            if (!flushed) {
                left = -1;
                continue;
            }
        }

        if (audioMode) {
            const uint32_t s = decodeSymbol(d.audioTables[d.curChannel], bits);
            if (s == 256) {
                save();
                if (!readTables(r)) return false;
                load();
                continue;
            }
            window[pos++] = decodeAudioByte(d, s);
            if (++d.curChannel >= d.channels) d.curChannel = 0;
            --left;
            continue;
        }

        const uint32_t s = decodeSymbol(d.literalTable, bits);
        if (s < 256) {
            window[pos++] = uint8_t(s);
            --left;
            continue;
        }
        uint32_t length;
        uint32_t distance;
        if (s == 256) {
            length = d.lastLength;
            distance = d.lastDist;
        } else if (s < 261) {
            distance = d.oldDist[(d.oldDistPtr - (s - 256)) & 3];
            const uint32_t l = decodeSymbol(d.repeatLengthTable, bits);
            length = kLengthBase.value[l] + 2 + bits.take(kLengthBits[l]);
            if (distance >= 257) ++length;
            if (distance >= 8192) ++length;
            if (distance >= 262144) ++length;
        } else if (s < 269) {
            distance = kShortBase.value[s - 261] + 1 + bits.take(kShortBits[s - 261]);
            length = 2;
        } else if (s == 269) {
            save();
            if (!readTables(r)) return false;
            load();
            continue;
        } else {
            length = kLengthBase.value[s - 270] + 3 + bits.take(kLengthBits[s - 270]);
            const uint32_t code = decodeSymbol(d.distanceTable, bits);
            distance = kDistanceBase.value[code] + 1 + bits.take(kDistanceBits[code]);
            if (distance >= 8192) ++length;
            if (distance >= 262144) ++length;
        }
        d.oldDist[d.oldDistPtr & 3] = distance;
        ++d.oldDistPtr;
        d.lastDist = distance;
        d.lastLength = length;
        left -= length;
        copyMatch(window, pos, distance, length);
    }
    save();
    return true;
}

// Reads the table definition that may follow the member's last symbol, so that a solid
// member after it starts with the right tables.
void readLastTables(ReaderState& r) {
    Decoder& d = *r.decoder;
    if (d.readTop < d.inAddr + 5) return;
    Bits bits{d.input, d.inAddr, d.inBit};
    const uint32_t s = d.audioMode ? decodeSymbol(d.audioTables[d.curChannel], bits) : decodeSymbol(d.literalTable, bits);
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
