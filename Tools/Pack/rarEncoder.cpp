// The RAR 2.0 compressor. It runs the decoder's state machine forwards: every choice it
// makes (symbol kind, table switch, audio channel, predictor coefficients) is the one the
// decoder will retrace, so the two must agree bit for bit.
//
// Shape of the work: each member is cut into chunks of kChunkSize bytes. A chunk is
// parsed into LZ symbols (hash chains, lazy matching, old-distance reuse) and, when audio
// is allowed, also run through the audio predictor for 1, 2 and 4 channels; the cheapest
// coding wins. Consecutive chunks of the same coding share one set of Huffman tables
// while merging them costs fewer bits than a table switch; otherwise a new table
// definition is sent (symbol 269, or 256 in audio mode).
#include "rarWriter.h"

#include "bitWriter.h"
#include "huffmanBuilder.h"
#include "Rar/rarFormat.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>

namespace rarpack {
namespace {

// The window is a power of two, so MatchFinder can index its chain ring with `p & kMaxDistance`,
// and no match reaches further back than kMaxDistance (1048575) bytes.
constexpr uint32_t kWindowSize = 0x100000;
constexpr uint32_t kMaxDistance = kWindowSize - 1;
// Main alphabet as emitEmatch and BlockWriter::write use it: 0..255 bytes, 256 repeat last match,
// 257..260 old distances, 261..268 short distances, 269 new tables, 270..297 long-match length
// slots (28 of them).
constexpr int kLiteralSymbols = 298;
constexpr int kDistanceSymbols = 48;
constexpr int kRepeatLengthSymbols = 28;
constexpr int kBitLengthSymbols = 19;
constexpr int kAudioSymbols = 257;
// A block's code lengths sit in this order: main alphabet at 0, distance slots at offset 298,
// repeat-length slots at offset 346.
constexpr int kLzTableSize = kLiteralSymbols + kDistanceSymbols + kRepeatLengthSymbols;  // 374
// The largest table is four audio channels of 257 symbols; Block::lengths, CodeTable and
// BlockWriter::oldLengths are sized for it.
constexpr int kMaxTableSize = 4 * kAudioSymbols;                                         // 1028
constexpr int kRepeatLast = 256;
constexpr int kFirstOldDistance = 257;
constexpr int kFirstShortDistance = 261;
constexpr int kNewTables = 269;
constexpr int kFirstLongLength = 270;
constexpr int kAudioNewTables = 256;
// Chunks are the unit of the LZ-or-audio choice; a member's last chunk may be shorter than this.
constexpr size_t kChunkSize = 32768;  // a multiple of 4, so audio chunks keep channel alignment

// The decoder's input buffer: it refills when its read position passes 8162 and then
// keeps the buffer's last 32 bytes, so buffer k covers stream bytes 8160k .. 8160k+8191.
constexpr uint64_t kInputBufferSize = 8192;
constexpr uint64_t kRefillStep = 8160;
constexpr uint64_t kRefillThreshold = 8162;

// The slot tables are the reader's own, so the two sides cannot drift apart.
constexpr const auto& kLengthBits = rar::kLengthSlotBits;
constexpr const auto& kShortBits = rar::kShortDistanceSlotBits;
constexpr const auto& kDistanceBits = rar::kDistanceSlotBits;
constexpr const auto& kLengthBase = rar::kLengthSlotBase.value;
constexpr const auto& kDistanceBase = rar::kDistanceSlotBase.value;
constexpr const auto& kShortBase = rar::kShortDistanceSlotBase.value;
// Spot-checks the borrowed tables at their last slots against what the slot functions below
// compute: length value 224 in slot 27, distance value 983040 (15 << 16) in slot 47, short value
// 192 in slot 7.
static_assert(kLengthBase[27] == 224 && kDistanceBase[47] == 983040 && kShortBase[7] == 192);

// __builtin_clz is undefined for 0; the callers below only pass values of 4 or more.
int highestBit(uint32_t v) { return 31 - __builtin_clz(v); }

// Slot of a coded length value 0..255.
int lengthSlot(uint32_t value) {
    // From 8 on there are four slots per power of two: 8 gives 4*3-4+0 = slot 8, and 255 gives
    // 24+3 = slot 27, the last one.
    if (value < 8) return int(value);
    int h = highestBit(value);
    return 4 * h - 4 + int((value >> (h - 2)) & 3);
}
// Slot of distance - 1, 0..1048575.
int distanceSlot(uint32_t value) {
    // Below 131072 there are two slots per power of two (4 gives slot 4, 131071 gives 2*16+1 =
    // 33); from there every 65536 values share a slot, so 1048575 lands in 32+15 = 47.
    if (value < 4) return int(value);
    if (value >= 131072) return 32 + int(value >> 16);
    int h = highestBit(value);
    return 2 * h + int((value >> (h - 1)) & 1);
}
int shortSlot(uint32_t value) {
    // Linear scan for the highest of the 8 slots whose base is at most value; value is distance-1
    // in 0..255.
    int slot = 0;
    while (slot < 7 && value >= kShortBase[slot + 1]) ++slot;
    return slot;
}
// Lengths the decoder adds on its own for far distances.
uint32_t longBonus(uint32_t distance) { return (distance >= 8192) + (distance >= 262144); }
// Old-distance matches get one more free length from distance 257 on: at distance 300 a match must
// be at least 3 long and is stored as length-3.
uint32_t oldDistanceBonus(uint32_t distance) { return (distance >= 257) + longBonus(distance); }

// ---------------------------------------------------------------- audio predictor

struct AudioChannel {
    // Predictor coefficients, adapted every 32 bytes of this channel; k5 weighs channelDelta, the
    // step of the byte coded just before in any channel.
    int k1 = 0, k2 = 0, k3 = 0, k4 = 0, k5 = 0;
    // d1 is the channel's latest step, d2 the change between its last two steps, d3 and d4 the two
    // previous values of d2.
    int d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    int lastDelta = 0;
    // Summed error magnitude of 11 choices since the last adaptation: index 0 leaves the
    // coefficients as they are, odd indices stand for lowering k1..k5, even ones for raising them.
    uint32_t dif[11] = {};
    uint32_t byteCount = 0;
    int lastChar = 0;
};

// Predictor state carried across chunks, blocks and members: a record for each of up to four
// channels, the step of the byte coded last, and the channel that codes next.
struct AudioState {
    AudioChannel channels[4];
    int channelDelta = 0;
    int curChannel = 0;
};

// The decoder's predictor step, run for the byte it must produce; returns the symbol
// (prediction error) that makes it produce exactly that byte.
int encodeAudioByte(AudioChannel& v, int& channelDelta, uint8_t wanted) {
    // The histories advance before predicting, in the decoder's order, so both sides predict from
    // the same values.
    v.byteCount++;
    v.d4 = v.d3;
    v.d3 = v.d2;
    v.d2 = v.lastDelta - v.d1;
    v.d1 = v.lastDelta;
    // The prediction is the previous byte plus weighted history terms, divided by 8 and cut to one
    // byte.
    int prediction =
        ((8 * v.lastChar + v.k1 * v.d1 + v.k2 * v.d2 + v.k3 * v.d3 + v.k4 * v.d4 + v.k5 * channelDelta) >> 3) & 0xFF;
    // The decoder subtracts the symbol from its prediction, so the symbol is their difference mod
    // 256: prediction 10 and wanted byte 250 give (10-250)&255 = 16, and 10-16 = -6 has low byte
    // 250.
    int delta = (prediction - wanted) & 0xFF;
    // ch is the decoder's unmasked result in -255..255; only its low byte is output, while
    // lastChar and the steps below use it as it is.
    int ch = prediction - delta;
    // The symbol read as a signed byte and scaled by 8; the dif sums compare it with each history
    // term added or subtracted.
    int d = int(int8_t(uint8_t(delta))) * 8;
    v.dif[0] += uint32_t(std::abs(d));
    v.dif[1] += uint32_t(std::abs(d - v.d1));
    v.dif[2] += uint32_t(std::abs(d + v.d1));
    v.dif[3] += uint32_t(std::abs(d - v.d2));
    v.dif[4] += uint32_t(std::abs(d + v.d2));
    v.dif[5] += uint32_t(std::abs(d - v.d3));
    v.dif[6] += uint32_t(std::abs(d + v.d3));
    v.dif[7] += uint32_t(std::abs(d - v.d4));
    v.dif[8] += uint32_t(std::abs(d + v.d4));
    v.dif[9] += uint32_t(std::abs(d - channelDelta));
    v.dif[10] += uint32_t(std::abs(d + channelDelta));
    // The new step becomes both this channel's last delta and the shared channelDelta that the
    // next coded byte's k5 term uses.
    v.lastDelta = channelDelta = int(int8_t(uint8_t(ch - v.lastChar)));
    v.lastChar = ch;
    // Every 32nd byte of the channel, the choice with the smallest sum moves one coefficient by
    // one step and all sums restart; ties keep the lower index, so a tie with index 0 changes
    // nothing.
    if ((v.byteCount & 0x1F) == 0) {
        int best = 0;
        for (int i = 1; i < 11; ++i) {
            if (v.dif[i] < v.dif[best]) best = i;
        }
        std::fill(std::begin(v.dif), std::end(v.dif), 0u);
        int* coefficients[5] = {&v.k1, &v.k2, &v.k3, &v.k4, &v.k5};
        if (best > 0) {
            // best 1 or 2 selects k1, 3 or 4 k2, and so on up to 9 or 10 for k5.
            int& k = *coefficients[(best - 1) / 2];
            if (best & 1) {
                // k only drops from -16 or above and only rises while below 16, so from 0 it stays
                // within -17..16.
                if (k >= -16) --k;
            } else {
                if (k < 16) ++k;
            }
        }
    }
    return delta;
}

// ---------------------------------------------------------------- statistics and costs

struct LzStats {
    // Symbol counts of a chunk or a block; they give the trial costs, the learnt prices and, when
    // a block closes, its Huffman code lengths.
    uint32_t literal[kLiteralSymbols] = {};
    uint32_t distance[kDistanceSymbols] = {};
    uint32_t repeatLength[kRepeatLengthSymbols] = {};
    // Raw extra bits are not Huffman coded, so they are summed as bits.
    uint64_t extraBits = 0;
    void add(const LzStats& o) {
        for (int i = 0; i < kLiteralSymbols; ++i) literal[i] += o.literal[i];
        for (int i = 0; i < kDistanceSymbols; ++i) distance[i] += o.distance[i];
        for (int i = 0; i < kRepeatLengthSymbols; ++i) repeatLength[i] += o.repeatLength[i];
        extraBits += o.extraBits;
    }
};

struct AudioStats {
    // One histogram per channel, since each channel gets its own 257-symbol table.
    uint32_t symbols[4][kAudioSymbols] = {};
    void add(const AudioStats& o) {
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < kAudioSymbols; ++i) symbols[c][i] += o.symbols[c][i];
    }
};

// Entropy in bits: a close enough stand-in for the Huffman cost when deciding.
double entropyBits(const uint32_t* frequencies, int count) {
    // Ideal coded size, the sum of f*log2(total/f): counts {3, 1} give 3*log2(4/3) + 1*2, about
    // 3.25 bits. An empty histogram costs nothing.
    uint64_t total = 0;
    for (int i = 0; i < count; ++i) total += frequencies[i];
    if (total == 0) return 0;
    double bits = 0;
    for (int i = 0; i < count; ++i) {
        if (frequencies[i]) bits += frequencies[i] * std::log2(double(total) / frequencies[i]);
    }
    return bits;
}
// Extra bits are added unchanged to the three entropies.
double lzCost(const LzStats& s) {
    return entropyBits(s.literal, kLiteralSymbols) + entropyBits(s.distance, kDistanceSymbols) +
        entropyBits(s.repeatLength, kRepeatLengthSymbols) + double(s.extraBits);
}
// Sums only the first `channels` histograms, the ones runAudio fills for that channel count.
double audioCost(const AudioStats& s, int channels) {
    double bits = 0;
    for (int c = 0; c < channels; ++c) bits += entropyBits(s.symbols[c], kAudioSymbols);
    return bits;
}
// Typical size of a delta-coded table definition.
constexpr double kLzTableBits = 400;
// Table cost grows with the channel count: 370 bits for one channel, 1120 for four; switchBits and
// merge weigh it against entropy gains.
double audioTableBits(int channels) { return 120.0 + 250.0 * channels; }

// ---------------------------------------------------------------- LZ parsing

struct LzToken {
    // Main-alphabet symbol; emitMatch fills the other fields by symbol kind and BlockWriter::write
    // reads them back in that same layout.
    uint16_t symbol;
    uint8_t slot;  // repeat-length slot (257..260) or distance slot (270..297)
    uint8_t unused;
    // Raw bits after the length slot, kLengthBits[slot] wide (for long matches the slot is symbol
    // - 270).
    uint16_t lengthExtra;
    uint32_t distanceExtra;  // also the extra bits of the short distances
};

struct LzState {
    // Ring of the last four match distances; the newest sits at (oldDistPtr - 1) & 3, so symbol
    // 257 is the newest and 260 the oldest. find skips zero entries.
    uint32_t oldDist[4] = {};
    uint32_t oldDistPtr = 0;
    // Distance and length of the last match, repeated exactly by symbol 256; a lastLength of 0 at
    // the start keeps that symbol out.
    uint32_t lastDist = 0;
    uint32_t lastLength = 0;
};

// Symbol prices in 1/16 bit, learnt from the chunks coded so far.
struct Prices {
    // Prices are in 1/16 bit: 128 means 8 bits.
    uint32_t literal[kLiteralSymbols];
    uint32_t distance[kDistanceSymbols];
    uint32_t repeatLength[kRepeatLengthSymbols];
    uint32_t averageLiteral;
    // Before any chunk is learnt: 8 bits per byte, 7 per control symbol, 5 per distance slot, 4
    // per repeat-length slot.
    Prices() {
        std::fill(std::begin(literal), std::end(literal), 8 * 16);
        for (int i = 256; i < kLiteralSymbols; ++i) literal[i] = 7 * 16;
        std::fill(std::begin(distance), std::end(distance), 5 * 16);
        std::fill(std::begin(repeatLength), std::end(repeatLength), 4 * 16);
        averageLiteral = 8 * 16;
    }
    // Adds half a count to each symbol so unseen ones keep a finite price, capped at 15 bits. With
    // 48 distance slots and none seen, p = 0.5/24 = 1/48, so each costs 16*log2(48), about 89.
    static void learn(uint32_t* prices, const uint32_t* frequencies, int count) {
        uint64_t total = 0;
        for (int i = 0; i < count; ++i) total += frequencies[i];
        for (int i = 0; i < count; ++i) {
            double p = (frequencies[i] + 0.5) / (total + 0.5 * count);
            prices[i] = uint32_t(std::min(16.0 * 15, -16.0 * std::log2(p)) + 0.5);
        }
    }
    // Overwrites all prices with those of the given statistics; addChunk passes each winning LZ
    // chunk, so prices follow the latest LZ chunk. averageLiteral weights each byte's price by how
    // often it occurred.
    void learn(const LzStats& s) {
        learn(literal, s.literal, kLiteralSymbols);
        learn(distance, s.distance, kDistanceSymbols);
        learn(repeatLength, s.repeatLength, kRepeatLengthSymbols);
        uint64_t count = 0, sum = 0;
        for (int i = 0; i < 256; ++i) {
            count += s.literal[i];
            sum += uint64_t(s.literal[i]) * literal[i];
        }
        averageLiteral = count ? uint32_t(sum / count) : 8 * 16;
        // At least one bit per byte, so bytes past the priced ones never count as free.
        averageLiteral = std::max<uint32_t>(averageLiteral, 16);
    }
};

enum class MatchKind : uint8_t { None, Long, OldDistance, RepeatLast, Short };

struct Candidate {
    MatchKind kind = MatchKind::None;
    uint32_t length = 0;
    uint32_t distance = 0;
    int oldIndex = 0;  // 0..3 for OldDistance: symbol 257 + oldIndex
    // best starts at gain 0, so only candidates that save bits over literals replace it.
    int32_t gain = 0;  // 1/16 bits saved against literals
};

class MatchFinder {
public:
    // head and lastTriple are hash tables, lastPair an exact table of byte pairs, previous a
    // window-sized ring whose entries older than the window get overwritten by newer positions.
    MatchFinder(const uint8_t* data, size_t size)
        : data(data), size(size), head(kHashSize, kNone), previous(kWindowSize, kNone), lastTriple(kTripleSize, kNone),
          lastPair(65536, kNone) {}

    // Adds every position below `end` to the chains.
    void insertUpTo(size_t end) {
        // inserted only grows, so each position is added once however often this is called;
        // positions must be added in order before find may look at them.
        end = std::min(end, size);
        for (; inserted < end; ++inserted) {
            uint32_t p = uint32_t(inserted);
            // A position is hashed only when all the bytes its hash reads (5, 3 or 2) lie in the
            // data. previous takes the old head, so following previous from head walks back
            // through earlier positions with the same hash.
            if (inserted + kChainBytes <= size) {
                uint32_t h = chainHash(p);
                previous[p & kMaxDistance] = head[h];
                head[h] = p;
            }
            if (inserted + 2 < size) lastTriple[tripleHash(p)] = p;
            if (inserted + 1 < size) lastPair[pairKey(p)] = p;
        }
    }

    // Counts equal bytes up to limit, 8 at a time; on a little-endian host the lowest set bit of a
    // ^ b lies in the first differing byte, so ctz/8 is its index. Callers keep pos + limit within
    // the data.
    uint32_t matchLength(size_t pos, size_t from, size_t limit) const {
        size_t n = 0;
        while (n + 8 <= limit) {
            uint64_t a, b;
            std::memcpy(&a, data + pos + n, 8);
            std::memcpy(&b, data + from + n, 8);
            if (a != b) return uint32_t(n + (__builtin_ctzll(a ^ b) >> 3));
            n += 8;
        }
        while (n < limit && data[pos + n] == data[from + n]) ++n;
        return uint32_t(n);
    }

    // Best candidate at pos with all earlier positions inserted; `end` bounds matches.
    Candidate find(size_t pos, size_t end, const LzState& state, const Prices& prices, int maxChain) const {
        Candidate best;
        // room is what is left of the current chunk; matches never cross `end`, so a chunk's parse
        // stays within it.
        size_t room = end - pos;
        if (room < 2) return best;
        // What the bytes ahead would cost as literals, for the first kPricedBytes of them.
        uint32_t literalCost[kPricedBytes + 1];
        // Prefix sums: literalCost[n] is the price of the next n bytes coded as literals.
        literalCost[0] = 0;
        const size_t priced = std::min<size_t>(room, kPricedBytes);
        for (size_t i = 0; i < priced; ++i) literalCost[i + 1] = literalCost[i] + prices.literal[data[pos + i]];
        auto consider = [&](MatchKind kind, uint32_t length, uint32_t distance, int oldIndex, uint32_t cost) {
            // Gain is the literal price of the covered bytes minus the match's own price; bytes
            // past the 32 priced ones count at averageLiteral. The strict > keeps the earlier
            // candidate on ties, so the order below is a preference: repeat, old distances newest
            // first, short, long.
            uint32_t saved = length <= priced ? literalCost[length]
                                              : literalCost[priced] + uint32_t(length - priced) * prices.averageLiteral;
            int32_t gain = int32_t(saved) - int32_t(cost);
            if (gain > best.gain) best = {kind, length, distance, oldIndex, gain};
        };

        // Repeat of the last match exactly.
        if (state.lastLength >= 2 && state.lastLength <= room && state.lastDist <= pos &&
            matchLength(pos, pos - state.lastDist, state.lastLength) == state.lastLength) {
            // Symbol 256 carries no length or distance bits, so its cost is the symbol alone.
            consider(MatchKind::RepeatLast, state.lastLength, state.lastDist, 0, prices.literal[kRepeatLast]);
        }
        // The four old distances.
        for (int i = 0; i < 4; ++i) {
            // i = 0 is the newest distance, which symbol 257 stands for.
            uint32_t distance = state.oldDist[(state.oldDistPtr - 1 - i) & 3];
            if (distance == 0 || distance > pos) continue;
            uint32_t bonus = oldDistanceBonus(distance);
            // A length value holds 0..255, so the longest old-distance match is 257 + bonus; at
            // distance 300 (bonus 1) a 10-byte match is stored as 7, slot 7.
            uint32_t limit = uint32_t(std::min<size_t>(room, 257 + bonus));
            uint32_t length = matchLength(pos, pos - distance, limit);
            if (length < 2 + bonus) continue;
            uint32_t slot = lengthSlot(length - 2 - bonus);
            consider(MatchKind::OldDistance, length, distance, i,
                     prices.literal[kFirstOldDistance + i] + prices.repeatLength[slot] + 16 * kLengthBits[slot]);
        }
        // Two bytes close by.
        if (pos + 1 < size) {
            // The latest earlier position with the same two bytes; only distances 1..256 fit a
            // short match, whose length is always 2.
            uint32_t p = lastPair[pairKey(uint32_t(pos))];
            if (p != kNone && p < pos && pos - p <= 256) {
                uint32_t slot = shortSlot(uint32_t(pos - p - 1));
                consider(MatchKind::Short, 2, uint32_t(pos - p), 0,
                         prices.literal[kFirstShortDistance + slot] + 16 * kShortBits[slot]);
            }
        }
        // Long matches: the latest place with the same three bytes, then the chain of
        // places with the same first bytes. The chain skips the many short text matches
        // that share only three bytes, so its depth goes to the longer ones.
        if (room >= 3 && pos + 2 < size) {
            // Only matches longer than the best so far are priced, so the first accepted long
            // match has at least 3 bytes.
            uint32_t bestLength = 2;
            const uint32_t maxLength = uint32_t(std::min<size_t>(room, 260));
            auto tryLong = [&](uint32_t candidate) {
                uint32_t distance = uint32_t(pos - candidate);
                uint32_t bonus = longBonus(distance);
                // Long lengths are stored as length - 3 - bonus in 0..255, so 258 + bonus is the
                // longest codable and far matches must be longer: at distance 300000 (bonus 2) the
                // minimum is 5.
                uint32_t length = matchLength(pos, candidate, std::min(maxLength, 258 + bonus));
                if (length <= bestLength || length < 3 + bonus) return;
                bestLength = length;
                int lslot = lengthSlot(length - 3 - bonus);
                int dslot = distanceSlot(distance - 1);
                consider(MatchKind::Long, length, distance, 0,
                         prices.literal[kFirstLongLength + lslot] + 16 * kLengthBits[lslot] + prices.distance[dslot] +
                             16 * kDistanceBits[dslot]);
            };
            // lastTriple has no chain and no depth: one probe for the nearest 3-byte match, which
            // the 5-byte chain may not hold.
            uint32_t near = lastTriple[tripleHash(uint32_t(pos))];
            if (near != kNone && near < pos && pos - near <= kMaxDistance) tryLong(near);
            uint32_t candidate = pos + kChainBytes <= size ? head[chainHash(uint32_t(pos))] : kNone;
            int chain = maxChain;
            // Walks at most maxChain candidates and stops once a match reaches the chunk's end,
            // the 260 cap or kNiceLength.
            while (candidate != kNone && chain-- > 0 && bestLength < maxLength && bestLength < kNiceLength) {
                if (candidate >= pos || pos - candidate > kMaxDistance) break;
                // A candidate can beat bestLength only if it also matches at offset bestLength, so
                // this single byte rules most of them out without a full compare.
                if (data[candidate + bestLength] == data[pos + bestLength]) {
                    tryLong(candidate);
                    // A long match rarely gets beaten far down the chain.
                    if (bestLength >= kGoodLength) chain = std::min(chain, 4);
                }
                uint32_t next = previous[candidate & kMaxDistance];
                // An entry overwritten by a newer position, or kNone, is not below candidate, so
                // it ends the chain instead of jumping forwards.
                if (next >= candidate) break;
                candidate = next;
            }
        }
        return best;
    }

private:
    // Larger than any position, so the `< pos` and `>= pos` checks also reject empty entries.
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr uint32_t kHashBits = 18;
    static constexpr uint32_t kHashSize = 1u << kHashBits;
    static constexpr uint32_t kTripleBits = 16;
    static constexpr uint32_t kTripleSize = 1u << kTripleBits;
    static constexpr size_t kChainBytes = 5;
    static constexpr uint32_t kNiceLength = 160;
    static constexpr size_t kPricedBytes = 32;
    static constexpr uint32_t kGoodLength = 24;

    uint32_t tripleHash(uint32_t p) const {
        uint32_t v = uint32_t(data[p]) << 16 | uint32_t(data[p + 1]) << 8 | data[p + 2];
        // Multiplicative hash of the three bytes; the top 16 bits index lastTriple.
        return (v * 2654435761u) >> (32 - kTripleBits);
    }
    uint32_t chainHash(uint32_t p) const {
        uint64_t v = 0;
        // Reads 5 bytes into a zeroed 64-bit word, so the caller must ensure p + 5 <= size; the
        // top 18 bits of the product index head.
        std::memcpy(&v, data + p, kChainBytes);
        return uint32_t((v * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
    }
    // Exact key of two bytes, 0..65535, so lastPair has no collisions.
    uint32_t pairKey(uint32_t p) const { return uint32_t(data[p]) << 8 | data[p + 1]; }

    const uint8_t* data;
    size_t size;
    size_t inserted = 0;
    std::vector<uint32_t> head;
    std::vector<uint32_t> previous;
    std::vector<uint32_t> lastTriple;
    std::vector<uint32_t> lastPair;
};

// ---------------------------------------------------------------- blocks

struct Block {
    // Blocks never span members; the block's bits go to this member's output.
    size_t member = 0;
    bool audio = false;
    int channels = 0;
    std::vector<LzToken> tokens;
    std::vector<uint8_t> deltas;
    LzStats lzStats;
    AudioStats audioStats;
    int endChannel = 0;  // audio: curChannel after the block's last byte
    // Set when another block follows, so the block's tables include a code for the switch symbol.
    bool followedBySwitch = false;
    // Code lengths in the layout the table definition sends, filled by computeLengths.
    uint8_t lengths[kMaxTableSize] = {};
    int tableSize() const { return audio ? kAudioSymbols * channels : kLzTableSize; }
};

// Counts one switch symbol before building codes, so the symbol written after the block always has
// a code. In audio mode the switch is read with the table of the channel due next, endChannel,
// which BlockWriter::write checks against its own curChannel.
void computeLengths(Block& block) {
    if (block.audio) {
        if (block.followedBySwitch) ++block.audioStats.symbols[block.endChannel][kAudioNewTables];
        for (int c = 0; c < block.channels; ++c) {
            buildCodeLengths(block.audioStats.symbols[c], kAudioSymbols, kMaxCodeLength,
                             block.lengths + c * kAudioSymbols);
        }
    } else {
        if (block.followedBySwitch) ++block.lzStats.literal[kNewTables];
        buildCodeLengths(block.lzStats.literal, kLiteralSymbols, kMaxCodeLength, block.lengths);
        buildCodeLengths(block.lzStats.distance, kDistanceSymbols, kMaxCodeLength, block.lengths + kLiteralSymbols);
        buildCodeLengths(block.lzStats.repeatLength, kRepeatLengthSymbols, kMaxCodeLength,
                         block.lengths + kLiteralSymbols + kDistanceSymbols);
    }
}

// Canonical codes for one block, rebuilt from its lengths when the block is written.
struct CodeTable {
    uint8_t lengths[kMaxTableSize];
    uint16_t codes[kMaxTableSize];
};

// Writes blocks as the decoder reads them and tracks the decoder state a table definition
// depends on. Holds one block back: its switch symbol needs the next block's tables.
class BlockWriter {
public:
    // One BitWriter and one output per member: each member's stream is its own byte vector, while
    // table history and audio channel carry on from member to member.
    BlockWriter(size_t memberCount) : outputs(memberCount), writers(memberCount) {}

    // A block is written only once its successor is known, because the successor's table
    // definition follows the block's switch symbol.
    void push(std::unique_ptr<Block> block) {
        if (pending) write(*pending, block.get());
        pending = std::move(block);
    }
    // The last block has no successor, so it ends without a switch symbol.
    std::vector<std::vector<uint8_t>> finish() {
        if (pending) write(*pending, nullptr);
        pending.reset();
        return std::move(outputs);
    }

private:
    void write(const Block& block, const Block* next) {
        BitWriter& out = writers[block.member];
        // Only the very first block opens with a definition; every later block's tables, each new
        // member's included, follow the previous block's switch symbol, so a later member's stream
        // starts straight with symbols.
        if (!started) {
            writeDefinition(out, block);
            started = true;
        }
        CodeTable table;
        std::memcpy(table.lengths, block.lengths, sizeof(table.lengths));
        const int size = block.tableSize();
        if (block.audio) {
            for (int c = 0; c < block.channels; ++c)
                buildCanonicalCodes(table.lengths + c * kAudioSymbols, kAudioSymbols, table.codes + c * kAudioSymbols);
            // Each byte is coded with its channel's table; the channel rotates over 0..channels-1
            // and carries over between blocks.
            for (uint8_t delta : block.deltas) {
                int at = curChannel * kAudioSymbols + delta;
                out.put(table.codes[at], table.lengths[at]);
                if (++curChannel >= block.channels) curChannel = 0;
            }
            assert(curChannel == block.endChannel);
        } else {
            buildCanonicalCodes(table.lengths, kLiteralSymbols, table.codes);
            buildCanonicalCodes(table.lengths + kLiteralSymbols, kDistanceSymbols, table.codes + kLiteralSymbols);
            buildCanonicalCodes(table.lengths + kLiteralSymbols + kDistanceSymbols, kRepeatLengthSymbols,
                                table.codes + kLiteralSymbols + kDistanceSymbols);
            const uint8_t* distLengths = table.lengths + kLiteralSymbols;
            const uint16_t* distCodes = table.codes + kLiteralSymbols;
            const uint8_t* repLengths = distLengths + kDistanceSymbols;
            const uint16_t* repCodes = distCodes + kDistanceSymbols;
            // After the symbol: nothing for 0..256; a repeat-length slot code and its extra bits
            // for 257..260; the short distance's extra bits for 261..268; length extra bits,
            // distance slot code and distance extra bits for 270..297.
            for (const LzToken& t : block.tokens) {
                out.put(table.codes[t.symbol], table.lengths[t.symbol]);
                if (t.symbol < kRepeatLast + 1) continue;
                if (t.symbol < kFirstShortDistance) {
                    out.put(repCodes[t.slot], repLengths[t.slot]);
                    out.put(t.lengthExtra, kLengthBits[t.slot]);
                } else if (t.symbol < kNewTables) {
                    out.put(t.distanceExtra, kShortBits[t.symbol - kFirstShortDistance]);
                } else {
                    out.put(t.lengthExtra, kLengthBits[t.symbol - kFirstLongLength]);
                    out.put(distCodes[t.slot], distLengths[t.slot]);
                    out.put(t.distanceExtra, kDistanceBits[t.slot]);
                }
            }
        }
        (void)size;
        // Recorded before the switch symbol, since finishMember pads by the byte where that symbol
        // starts.
        uint64_t switchAt = out.bitPosition();
        if (next) {
            // In audio mode the switch is symbol 256 of the table of the channel due next.
            int at = block.audio ? curChannel * kAudioSymbols + kAudioNewTables : kNewTables;
            out.put(table.codes[at], table.lengths[at]);
            writeDefinition(out, *next);
        }
        // The member's stream is complete after this block: either the run ends here or the next
        // block belongs to a later member.
        if (!next || next->member != block.member) finishMember(block.member, next != nullptr, switchAt);
    }

    // The decoder reads the tables that follow a member's last switch symbol only when
    // at least 5 input bytes remain buffered. A refill that finds no more data makes it
    // think the buffer is empty, so the stream is padded until every refill the decoder
    // can make before that point still gets data.
    void finishMember(size_t member, bool endsWithSwitch, uint64_t switchBit) {
        std::vector<uint8_t> bytes = writers[member].finish();
        if (endsWithSwitch) {
            uint64_t switchByte = switchBit / 8;
            if (switchByte > kRefillThreshold) {
                // With the switch at byte 16330, lastBuffer = (16330-8163)/8160 = 1, whose buffer
                // spans bytes 8160..16351, so the stream grows to at least 16353 bytes, past that
                // buffer. A switch at byte 8162 or earlier needs no padding.
                uint64_t lastBuffer = (switchByte - kRefillThreshold - 1) / kRefillStep;
                uint64_t needed = lastBuffer * kRefillStep + kInputBufferSize + 1;
                if (bytes.size() < needed) bytes.resize(needed, 0);
            }
        } else {
            // The decoder peeks three bytes ahead of the last symbol; keep them ours.
            bytes.resize(bytes.size() + 2, 0);
        }
        outputs[member] = std::move(bytes);
    }

    // One table definition: mode bits, the 19 bit-length codes, then the lengths
    // delta-coded against the previous definition (or against zeros) with run codes.
    void writeDefinition(BitWriter& out, const Block& block) {
        // count is how many entries this definition covers: 374 for LZ, 257 per channel for audio.
        const int count = block.tableSize();
        struct Encoding {
            std::vector<uint16_t> symbols;  // value | extra << 5
            uint32_t frequencies[kBitLengthSymbols] = {};
            uint8_t lengths[kBitLengthSymbols] = {};
            uint64_t bits = 0;
        };
        // Builds one mode's symbol list: 0..15 a length delta mod 16 against the old length (or
        // against 0), 16 repeats the previous length 3..6 times (2 extra bits), 17 and 18 are runs
        // of 3..10 and 11..138 zeros (3 and 7 extra bits).
        auto encode = [&](bool keepOld) {
            Encoding e;
            int i = 0;
            while (i < count) {
                uint8_t value = block.lengths[i];
                int run = 1;
                if (value == 0) {
                    while (i + run < count && block.lengths[i + run] == 0 && run < 138) ++run;
                    // 150 zeros: the run stops at 138, giving symbol 18 with extra 127, and the
                    // remaining 12 give another 18 with extra 1.
                    if (run >= 11) {
                        e.symbols.push_back(uint16_t(18 | (run - 11) << 5));
                        i += run;
                        continue;
                    }
                    if (run >= 3) {
                        e.symbols.push_back(uint16_t(17 | (run - 3) << 5));
                        i += run;
                        continue;
                    }
                } else if (i > 0 && block.lengths[i - 1] == value) {
                    while (i + run < count && block.lengths[i + run] == value && run < 6) ++run;
                    // In keep-old mode a run whose old lengths already equal the value goes out as
                    // delta zeros rather than symbol 16.
                    bool deltaZeroRun = keepOld;
                    for (int j = 0; j < run && deltaZeroRun; ++j) deltaZeroRun = oldLengths[i + j] == value;
                    if (run >= 3 && !deltaZeroRun) {
                        e.symbols.push_back(uint16_t(16 | (run - 3) << 5));
                        i += run;
                        continue;
                    }
                }
                uint8_t old = keepOld ? oldLengths[i] : 0;
                e.symbols.push_back(uint16_t((value - old) & 15));
                ++i;
            }
            for (uint16_t s : e.symbols) ++e.frequencies[s & 31];
            buildCodeLengths(e.frequencies, kBitLengthSymbols, kMaxCodeLength, e.lengths);
            // Estimated size: 19 4-bit code lengths, the coded symbols, and the extra bits of
            // symbols 16..18.
            e.bits = 4 * kBitLengthSymbols;
            for (int s = 0; s < kBitLengthSymbols; ++s) e.bits += uint64_t(e.frequencies[s]) * e.lengths[s];
            e.bits += e.frequencies[16] * 2 + e.frequencies[17] * 3 + e.frequencies[18] * 7;
            return e;
        };
        Encoding fresh = encode(false);
        // Keep-old is allowed only while the decoder surely holds every entry of this table size,
        // and is chosen only when strictly smaller.
        bool keepOld = count <= knownLengths;
        Encoding chosen;
        if (keepOld) {
            Encoding delta = encode(true);
            if (delta.bits < fresh.bits) {
                chosen = std::move(delta);
            } else {
                chosen = std::move(fresh);
                keepOld = false;
            }
        } else {
            chosen = std::move(fresh);
        }

        // Two mode bits: 2 for audio, 1 for keep-old.
        out.put((block.audio ? 2u : 0u) | (keepOld ? 1u : 0u), 2);
        if (block.audio) {
            // Channel counts 1, 2 and 4 go out as 0, 1 and 3.
            out.put(uint32_t(block.channels - 1), 2);
            // When the channel count shrinks below the current channel, coding restarts at channel
            // 0; runAudio applies the same reset to its trial state.
            if (curChannel >= block.channels) curChannel = 0;
        }
        for (int s = 0; s < kBitLengthSymbols; ++s) out.put(chosen.lengths[s], 4);
        uint16_t codes[kBitLengthSymbols];
        buildCanonicalCodes(chosen.lengths, kBitLengthSymbols, codes);
        static constexpr int kExtraBits[3] = {2, 3, 7};
        for (uint16_t s : chosen.symbols) {
            int symbol = s & 31;
            out.put(codes[symbol], chosen.lengths[symbol]);
            if (symbol >= 16) out.put(s >> 5, kExtraBits[symbol - 16]);
        }
        // This definition becomes the base for the next; entries beyond count are no longer known.
        std::memcpy(oldLengths, block.lengths, size_t(count));
        knownLengths = count;
    }

    std::vector<std::vector<uint8_t>> outputs;
    std::vector<BitWriter> writers;
    std::unique_ptr<Block> pending;
    bool started = false;
    uint8_t oldLengths[kMaxTableSize] = {};
    // Entries of oldLengths the decoder is sure to hold: a definition leaves the entries
    // beyond its own count unspecified, so "keep old" is only used within that count.
    int knownLengths = kMaxTableSize;
    // Channel the next audio byte is coded with, carried across blocks and members.
    int curChannel = 0;
};

// ---------------------------------------------------------------- the session

class Compressor {
public:
    // Drives the run: cuts each member into chunks, tries LZ and audio on each, commits the
    // winner's state and merges chunks into blocks for BlockWriter. data is every member joined,
    // so matches may reach back into earlier members.
    Compressor(const uint8_t* data, size_t size, AudioChoice audio)
        : data(data), audioChoice(audio), finder(data, size) {}

    std::vector<std::vector<uint8_t>> run(const std::vector<size_t>& memberEnds) {
        BlockWriter writer(memberEnds.size());
        size_t begin = 0;
        for (size_t member = 0; member < memberEnds.size(); ++member) {
            size_t end = memberEnds[member];
            // Each member must be non-empty; memberEnds are cumulative offsets into data.
            assert(end > begin);
            for (size_t chunk = begin; chunk < end; chunk += kChunkSize) {
                addChunk(writer, member, chunk, std::min(end, chunk + kChunkSize));
            }
            // Blocks never span members: the next member's tables follow a switch symbol.
            closeOpen(writer, member + 1 < memberEnds.size());
            begin = end;
        }
        return writer.finish();
    }

private:
    // One trial coding of a chunk; its states are copies advanced by the trial, committed by
    // addChunk only if it wins.
    struct ChunkResult {
        bool audio = false;
        int channels = 0;
        double bits = 0;
        std::vector<LzToken> tokens;
        std::vector<uint8_t> deltas;
        LzStats lzStats;
        AudioStats audioStats;
        LzState lzState;
        AudioState audioState;
    };

    // Greedy parse with one-step lazy matching, starting from a copy of the committed LZ state.
    void parseLz(size_t begin, size_t end, ChunkResult& r) {
        r.lzState = lzState;
        LzState& state = r.lzState;
        r.tokens.reserve((end - begin) / 2);
        // find needs every position before the one it searches inserted.
        finder.insertUpTo(begin);
        auto emitLiteral = [&](size_t pos) {
            r.tokens.push_back({data[pos], 0, 0, 0, 0});
            ++r.lzStats.literal[data[pos]];
        };
        size_t pos = begin;
        Candidate current = finder.find(pos, end, state, prices, kMaxChain);
        while (pos < end) {
            finder.insertUpTo(pos + 1);
            if (current.kind == MatchKind::None || current.gain <= 0) {
                emitLiteral(pos);
                ++pos;
                if (pos < end) current = finder.find(pos, end, state, prices, kMaxChain);
                continue;
            }
            // Lazy step: a match shorter than kLazyLimit gives way to a literal when the match
            // starting one byte later gains strictly more.
            if (pos + 1 < end && current.length < kLazyLimit) {
                Candidate next = finder.find(pos + 1, end, state, prices, kMaxChain);
                if (next.gain > current.gain) {
                    emitLiteral(pos);
                    ++pos;
                    current = next;
                    continue;
                }
            }
            emitMatch(current, state, r);
            pos += current.length;
            // Positions covered by the match are indexed before the next search.
            finder.insertUpTo(pos);
            if (pos < end) current = finder.find(pos, end, state, prices, kMaxChain);
        }
        // The chunk's own symbol cost; switchBits adds any table cost.
        r.bits = lzCost(r.lzStats);
    }

    // Every kind, repeat and short included, pushes its distance into the old-distance ring and
    // becomes the last match.
    void emitMatch(const Candidate& m, LzState& state, ChunkResult& r) {
        LzToken t{};
        switch (m.kind) {
        case MatchKind::RepeatLast: t.symbol = kRepeatLast; break;
        case MatchKind::OldDistance: {
            uint32_t value = m.length - 2 - oldDistanceBonus(m.distance);
            int slot = lengthSlot(value);
            t.symbol = uint16_t(kFirstOldDistance + m.oldIndex);
            t.slot = uint8_t(slot);
            t.lengthExtra = uint16_t(value - kLengthBase[slot]);
            ++r.lzStats.repeatLength[slot];
            r.lzStats.extraBits += kLengthBits[slot];
            break;
        }
        case MatchKind::Short: {
            int slot = shortSlot(m.distance - 1);
            t.symbol = uint16_t(kFirstShortDistance + slot);
            t.distanceExtra = m.distance - 1 - kShortBase[slot];
            r.lzStats.extraBits += kShortBits[slot];
            break;
        }
        // Length 10 at distance 10000: bonus 1, value 6 is slot 6, and distance-1 = 9999 lies in
        // slot 2*13 + 0 = 26.
        case MatchKind::Long: {
            uint32_t value = m.length - 3 - longBonus(m.distance);
            int lslot = lengthSlot(value);
            int dslot = distanceSlot(m.distance - 1);
            t.symbol = uint16_t(kFirstLongLength + lslot);
            t.slot = uint8_t(dslot);
            t.lengthExtra = uint16_t(value - kLengthBase[lslot]);
            t.distanceExtra = m.distance - 1 - kDistanceBase[dslot];
            ++r.lzStats.distance[dslot];
            r.lzStats.extraBits += kLengthBits[lslot] + kDistanceBits[dslot];
            break;
        }
        case MatchKind::None: assert(false); return;
        }
        ++r.lzStats.literal[t.symbol];
        r.tokens.push_back(t);
        state.oldDist[state.oldDistPtr & 3] = m.distance;
        state.oldDistPtr++;
        state.lastDist = m.distance;
        state.lastLength = m.length;
    }

    // Codes the chunk with the committed predictor state's copy; a chunk's channels start where
    // the previous audio chunk left off.
    void runAudio(size_t begin, size_t end, int channels, ChunkResult& r) {
        r.audio = true;
        r.channels = channels;
        r.audioState = audioState;
        AudioState& s = r.audioState;
        if (s.curChannel >= channels) s.curChannel = 0;
        r.deltas.resize(end - begin);
        for (size_t pos = begin; pos < end; ++pos) {
            int delta = encodeAudioByte(s.channels[s.curChannel], s.channelDelta, data[pos]);
            r.deltas[pos - begin] = uint8_t(delta);
            ++r.audioStats.symbols[s.curChannel][delta];
            if (++s.curChannel >= channels) s.curChannel = 0;
        }
        r.bits = audioCost(r.audioStats, channels);
    }

    // Bits a chunk adds when it starts its own block instead of joining the open one.
    double switchBits(const ChunkResult& r) const {
        if (open && open->audio == r.audio && open->channels == r.channels) return 0;
        return r.audio ? audioTableBits(r.channels) : kLzTableBits;
    }

    // Chooses LZ or audio for one chunk, commits the winner's state and hands it to merge.
    void addChunk(BlockWriter& writer, size_t member, size_t begin, size_t end) {
        const size_t length = end - begin;
        auto lz = std::make_unique<ChunkResult>();
        bool lzParsed = false;
        auto parse = [&] {
            lz = std::make_unique<ChunkResult>();
            parseLz(begin, end, *lz);
            lzParsed = true;
            lzRate = lz->bits / double(length);
            chunksSinceLzParse = 0;
        };
        // While audio keeps winning, the LZ rate of the last real parse stands in for most
        // chunks' parses: on sound data they cost much and are thrown away.
        if (audioChoice == AudioChoice::Auto && lastChunkAudio && lzRate > 0 &&
            chunksSinceLzParse < kLzReparseInterval) {
            // The LZ cost is guessed from the last real parse's rate, skipping up to 8 parses in a
            // row.
            lz->bits = lzRate * double(length);
            ++chunksSinceLzParse;
        } else if (audioChoice != AudioChoice::On) {
            parse();
        }
        // haveLz is false only in On mode, where LZ is never tried.
        const bool haveLz = audioChoice != AudioChoice::On;
        auto cost = [&](const ChunkResult& r) { return r.bits + switchBits(r); };

        std::unique_ptr<ChunkResult> audio;
        // Audio is tried when forced, or in Auto mode when LZ costs more than 2 bits per byte; Off
        // never tries it.
        if (!haveLz || (audioChoice == AudioChoice::Auto && lz->bits > kAudioWorthBitsPerByte * length)) {
            // Rank the channel counts on the chunk's head, then run the winner in full.
            const size_t sampleEnd = begin + std::min(length, kAudioSample);
            // A full 32768-byte chunk is sampled on its first 8192 bytes, and the sample's cost is
            // scaled by 4.
            const double scale = double(length) / double(sampleEnd - begin);
            int bestChannels = 0;
            double bestEstimate = 0;
            // The strict < keeps the smaller channel count on ties.
            for (int channels : {1, 2, 4}) {
                auto trial = std::make_unique<ChunkResult>();
                runAudio(begin, sampleEnd, channels, *trial);
                double estimate = trial->bits * scale + switchBits(*trial);
                if (bestChannels == 0 || estimate < bestEstimate) {
                    bestChannels = channels;
                    bestEstimate = estimate;
                }
            }
            if (!haveLz || bestEstimate < cost(*lz)) {
                audio = std::make_unique<ChunkResult>();
                runAudio(begin, end, bestChannels, *audio);
            }
        }
        // An estimated LZ cost only settles clear audio wins; anything closer is parsed.
        if (haveLz && !lzParsed && !(audio && cost(*audio) * kClearAudioWin < cost(*lz))) parse();
        // Audio wins only when strictly cheaper. With audio at 1000 bits and an estimated LZ at
        // 1300, 1250 < 1300 skipped the real parse; at 1200 LZ was parsed before this comparison.
        std::unique_ptr<ChunkResult> best =
            audio && (!haveLz || cost(*audio) < cost(*lz)) ? std::move(audio) : std::move(lz);
        lastChunkAudio = best->audio;
        // Neither audio coding nor a parse cut short at the chunk's end indexes every position;
        // this does, so later chunks can match into this one.
        finder.insertUpTo(end);
        if (best->audio) {
            // Only the winner's state is committed; prices are learnt from LZ chunks only.
            audioState = best->audioState;
        } else {
            lzState = best->lzState;
            prices.learn(best->lzStats);
        }
        merge(writer, member, std::move(best));
    }

    // Joins the chunk to the open block when coding and channel count agree and one shared table
    // costs no more than two; otherwise the open block is closed and the chunk opens a new one.
    void merge(BlockWriter& writer, size_t member, std::unique_ptr<ChunkResult> chunk) {
        if (open && open->audio == chunk->audio && open->channels == chunk->channels) {
            double separate, joined;
            if (chunk->audio) {
                AudioStats both = open->audioStats;
                both.add(chunk->audioStats);
                // Keeping them apart costs the open block, the chunk, and one more table
                // definition.
                separate = audioCost(open->audioStats, chunk->channels) + chunk->bits + audioTableBits(chunk->channels);
                joined = audioCost(both, chunk->channels);
            } else {
                LzStats both = open->lzStats;
                both.add(chunk->lzStats);
                separate = lzCost(open->lzStats) + chunk->bits + kLzTableBits;
                joined = lzCost(both);
            }
            if (joined <= separate) {
                if (chunk->audio) {
                    open->audioStats.add(chunk->audioStats);
                    open->deltas.insert(open->deltas.end(), chunk->deltas.begin(), chunk->deltas.end());
                    // The block's last channel moves to the end of the joined chunk.
                    open->endChannel = chunk->audioState.curChannel;
                } else {
                    open->lzStats.add(chunk->lzStats);
                    open->tokens.insert(open->tokens.end(), chunk->tokens.begin(), chunk->tokens.end());
                }
                return;
            }
        }
        // Another block follows, so the closed block must end with a switch symbol.
        closeOpen(writer, true);
        open = std::make_unique<Block>();
        open->member = member;
        open->audio = chunk->audio;
        open->channels = chunk->channels;
        open->tokens = std::move(chunk->tokens);
        open->deltas = std::move(chunk->deltas);
        open->lzStats = chunk->lzStats;
        open->audioStats = chunk->audioStats;
        open->endChannel = chunk->audioState.curChannel;
    }

    // Code lengths are built here, once the block's statistics are final.
    void closeOpen(BlockWriter& writer, bool followedBySwitch) {
        if (!open) return;
        open->followedBySwitch = followedBySwitch;
        computeLengths(*open);
        writer.push(std::move(open));
    }

    // Chain depth for each long-match search.
    static constexpr int kMaxChain = 48;
    // Below this LZ rate the predictor is not worth a trial.
    static constexpr double kAudioWorthBitsPerByte = 2.0;
    // Bytes of the chunk's head used to rank channel counts.
    static constexpr size_t kAudioSample = 8192;
    // How many chunks in a row may use the estimated LZ rate while audio keeps winning.
    static constexpr int kLzReparseInterval = 8;
    // An audio cost this much below the estimated LZ cost skips the real parse.
    static constexpr double kClearAudioWin = 1.25;
    // Matches this long are taken without the lazy look-ahead.
    static constexpr uint32_t kLazyLimit = 32;

    const uint8_t* data;
    AudioChoice audioChoice;
    MatchFinder finder;
    LzState lzState;
    AudioState audioState;
    Prices prices;
    // The block being filled; it is written only after closeOpen.
    std::unique_ptr<Block> open;
    // Whether the previous chunk went to audio, which allows the estimated LZ rate.
    bool lastChunkAudio = false;
    double lzRate = 0;  // bits per byte of the last chunk parsed with LZ
    int chunksSinceLzParse = 0;
};

}  // namespace

// Codes the members as one continuous stream: match finder, LZ state, audio state and table
// history carry from member to member, yet each member's bytes come back as its own vector. One
// member is used in place, several are copied into one buffer; sizes 700 and 6000 give ends {700,
// 6700}.
std::vector<std::vector<uint8_t>> compressMembers(const std::vector<std::span<const uint8_t>>& members,
                                                  AudioChoice audio) {
    // No members yields no outputs.
    if (members.empty()) return {};
    std::vector<uint8_t> joined;
    const uint8_t* data = members[0].data();
    size_t total = 0;
    std::vector<size_t> ends;
    for (const auto& m : members) {
        assert(!m.empty());
        total += m.size();
        ends.push_back(total);
    }
    if (members.size() > 1) {
        joined.reserve(total);
        for (const auto& m : members) joined.insert(joined.end(), m.begin(), m.end());
        data = joined.data();
    }
    Compressor compressor(data, total, audio);
    return compressor.run(ends);
}

}  // namespace rarpack
