// The packer's code lengths: complete, within the limit, optimal, and in the order the
// format reads them.
#include "Tools/Pack/huffmanBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <queue>
#include <string>
#include <vector>

namespace {

using rarpack::buildCanonicalCodes;
using rarpack::buildCodeLengths;

// Cost of an unrestricted Huffman code: the sum of all merged weights.
uint64_t unlimitedHuffmanCost(const std::vector<uint32_t>& frequencies) {
    // Min-heap of the nonzero weights. Each merge of the two smallest adds their sum to the cost,
    // and these sums total frequency times depth. For {1, 1, 2}: 1+1 costs 2, then 2+2 costs 4,
    // total 6, the same as lengths 2, 2, 1. One used symbol or none costs 0.
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> heap;
    for (uint32_t f : frequencies) {
        if (f) heap.push(f);
    }
    uint64_t cost = 0;
    while (heap.size() > 1) {
        uint64_t a = heap.top();
        heap.pop();
        uint64_t b = heap.top();
        heap.pop();
        cost += a + b;
        heap.push(a + b);
    }
    return cost;
}

struct LengthCase {
    std::string name;
    std::vector<uint32_t> frequencies;
    int maxLength;
    bool limitBinds;  // the unrestricted code would be deeper than maxLength
};

std::vector<LengthCase> lengthCases() {
    // Fibonacci weights give the deepest optimal tree: 40 symbols would need depths up to 39. That
    // is far over 15 and over the tight limit of 6, which still has room because 40 codes fit in
    // the 64 patterns of 6 bits.
    std::vector<uint32_t> fibonacci(40);
    fibonacci[0] = fibonacci[1] = 1;
    for (size_t i = 2; i < fibonacci.size(); ++i) fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
    // Powers of two likewise chain into a tree 29 levels deep for 30 symbols.
    std::vector<uint32_t> powers(30);
    for (size_t i = 0; i < powers.size(); ++i) powers[i] = 1u << i;
    std::vector<uint32_t> literalTable(298, 0);  // sparse, skewed, with gaps
    for (size_t i = 0; i < literalTable.size(); i += 3)
        literalTable[i] = uint32_t(1 + (i * i * 7919) % 100000 / (i + 1));
    literalTable[32] = 5000000;
    std::vector<uint32_t> bitLengths(19, 0);
    bitLengths[0] = 900;
    bitLengths[18] = 1;
    bitLengths[7] = 3;
    return {
        {"fibonacci", fibonacci, 15, true},         {"powersOfTwo", powers, 15, true},
        {"sparseLiterals", literalTable, 15, true}, {"uniform374", std::vector<uint32_t>(374, 5), 15, false},
        {"twoSymbols", {0, 0, 7, 0, 1}, 15, false}, {"bitLengthCodes", bitLengths, 15, false},
        {"tightLimit", fibonacci, 6, true},
    };
}

class CodeLengths : public testing::TestWithParam<LengthCase> {};

TEST_P(CodeLengths, AreCompleteLimitedAndOptimal) {
    const LengthCase& c = GetParam();
    const int count = int(c.frequencies.size());
    std::vector<uint8_t> lengths(count);
    buildCodeLengths(c.frequencies.data(), count, c.maxLength, lengths.data());

    // A length l adds 2^(maxLength - l), and a complete code sums to exactly 2^maxLength.
    uint64_t kraft = 0;  // in units of 2^-maxLength
    uint64_t cost = 0;
    int deepest = 0;
    for (int i = 0; i < count; ++i) {
        // Used symbols get a length and unused ones get none; every case here has at least two
        // used symbols.
        EXPECT_EQ(c.frequencies[i] == 0, lengths[i] == 0) << "symbol " << i;
        if (lengths[i]) kraft += uint64_t(1) << (c.maxLength - lengths[i]);
        cost += uint64_t(c.frequencies[i]) * lengths[i];
        deepest = std::max<int>(deepest, lengths[i]);
    }
    EXPECT_LE(deepest, c.maxLength);
    EXPECT_EQ(kraft, uint64_t(1) << c.maxLength) << "code must be complete";
    uint64_t unlimited = unlimitedHuffmanCost(c.frequencies);
    if (c.limitBinds) {
        // When the limit binds, the cost must exceed the unrestricted optimum; otherwise it must
        // equal it. Whether the limited code is the best possible is checked by the exhaustive
        // test below.
        EXPECT_GT(cost, unlimited);

    } else {
        EXPECT_EQ(cost, unlimited);
    }
}

INSTANTIATE_TEST_SUITE_P(Frequencies, CodeLengths, testing::ValuesIn(lengthCases()),
                         [](const auto& info) { return info.param.name; });

TEST(CodeLengths, MatchExhaustiveSearchUnderTightLimit) {
    // Every assignment of lengths 1..3 to six symbols, against the builder's choice.
    const std::vector<std::vector<uint32_t>> inputs = {
        {1, 1, 2, 3, 5, 80}, {10, 10, 10, 10, 1, 1}, {1, 2, 4, 8, 16, 32}, {3, 1, 4, 1, 5, 9}};
    for (const auto& frequencies : inputs) {
        uint64_t best = UINT64_MAX;
        // 729 = 3^6 assignments: the base-3 digits of code give each symbol a length of 1, 2 or 3.
        // Kraft is counted in eighths as 8 >> length. All lengths 1 gives 24 > 8 and is skipped,
        // while any sum within 8 is a valid prefix code.
        for (int code = 0; code < 729; ++code) {
            uint64_t kraft = 0, cost = 0;
            for (int i = 0, rest = code; i < 6; ++i, rest /= 3) {
                int length = 1 + rest % 3;
                kraft += 8 >> length;
                cost += uint64_t(frequencies[i]) * length;
            }
            if (kraft <= 8) best = std::min(best, cost);
        }
        uint8_t lengths[6];
        buildCodeLengths(frequencies.data(), 6, 3, lengths);
        uint64_t cost = 0;
        for (int i = 0; i < 6; ++i) cost += uint64_t(frequencies[i]) * lengths[i];
        EXPECT_EQ(cost, best);
    }
}

TEST(CodeLengths, LoneSymbolStillMakesCompleteCode) {
    // The decoder maps every bit pattern to a symbol; a one-symbol table must not leave
    // half of them pointing nowhere.
    for (int symbol : {0, 5}) {
        uint32_t frequencies[8] = {};
        frequencies[symbol] = 42;
        uint8_t lengths[8];
        buildCodeLengths(frequencies, 8, 15, lengths);
        // A lone symbol gets length 1, and exactly one other symbol also gets a nonzero length, so
        // both one-bit patterns decode to something.
        EXPECT_EQ(lengths[symbol], 1);
        int used = 0;
        for (uint8_t l : lengths) used += l ? 1 : 0;
        EXPECT_EQ(used, 2);
    }
}

TEST(CanonicalCodes, FollowLengthThenSymbolOrder) {
    const uint8_t lengths[6] = {2, 1, 0, 3, 4, 4};
    uint16_t codes[6];
    // Codes are handed out by increasing length and, within a length, by symbol index. Each code
    // is one more than the last and is shifted left when the length grows. Symbol 1 gets 0, symbol
    // 0 gets 10, symbol 3 gets 110, and symbols 4 and 5 get 1110 and 1111. Symbol 2, of length 0,
    // has no checked code.
    buildCanonicalCodes(lengths, 6, codes);
    EXPECT_EQ(codes[1], 0b0);
    EXPECT_EQ(codes[0], 0b10);
    EXPECT_EQ(codes[3], 0b110);
    EXPECT_EQ(codes[4], 0b1110);
    EXPECT_EQ(codes[5], 0b1111);
}

}  // namespace
