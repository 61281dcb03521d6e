// Length-limited Huffman code lengths by package-merge, for the packer's tables.
#include "huffmanBuilder.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace rarpack {

void buildCodeLengths(const uint32_t* frequencies, int count, int maxLength, uint8_t* lengths) {
    std::fill(lengths, lengths + count, uint8_t(0));
    std::vector<int> used;
    for (int i = 0; i < count; ++i) {
        if (frequencies[i] != 0) used.push_back(i);
    }
    if (used.empty()) return;
    if (used.size() == 1) {
        lengths[used[0]] = 1;
        int partner = used[0] == 0 ? 1 : 0;
        if (partner < count) lengths[partner] = 1;
        return;
    }
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return frequencies[a] < frequencies[b]; });
    const size_t leafCount = used.size();
    assert(leafCount <= (size_t(1) << maxLength));

    // Package-merge: level 0 is the one-bit level, level maxLength-1 the deepest. Each
    // level merges the leaves with pairs of items from the level below, by weight.
    struct Item {
        uint64_t weight;
        int leaf;  // symbol index, or -1 for a package of two items of the level below
    };
    std::vector<std::vector<Item>> levels(maxLength);
    std::vector<Item> leaves;
    for (int symbol : used) leaves.push_back({frequencies[symbol], symbol});
    levels[maxLength - 1] = leaves;
    for (int level = maxLength - 2; level >= 0; --level) {
        const std::vector<Item>& below = levels[level + 1];
        std::vector<Item>& merged = levels[level];
        size_t leafIndex = 0, pairIndex = 0;
        while (leafIndex < leaves.size() || pairIndex + 1 < below.size()) {
            bool takeLeaf = pairIndex + 1 >= below.size() ||
                (leafIndex < leaves.size() &&
                 leaves[leafIndex].weight <= below[pairIndex].weight + below[pairIndex + 1].weight);
            if (takeLeaf) {
                merged.push_back(leaves[leafIndex++]);
            } else {
                merged.push_back({below[pairIndex].weight + below[pairIndex + 1].weight, -1});
                pairIndex += 2;
            }
        }
    }
    // The 2n-2 lightest items of the top level are the solution; every package taken
    // brings its two items of the level below with it.
    size_t take = 2 * leafCount - 2;
    for (int level = 0; level < maxLength && take > 0; ++level) {
        size_t packages = 0;
        for (size_t i = 0; i < take; ++i) {
            const Item& item = levels[level][i];
            if (item.leaf >= 0) {
                ++lengths[item.leaf];
            } else {
                ++packages;
            }
        }
        take = 2 * packages;
    }
}

void buildCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes) {
    int lengthCount[kMaxCodeLength + 1] = {};
    for (int i = 0; i < count; ++i) ++lengthCount[lengths[i] & 15];
    lengthCount[0] = 0;
    uint32_t nextCode[kMaxCodeLength + 2] = {};
    uint32_t code = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        code = (code + lengthCount[length - 1]) << 1;
        nextCode[length] = code;
    }
    for (int i = 0; i < count; ++i) {
        int length = lengths[i] & 15;
        codes[i] = length ? uint16_t(nextCode[length]++) : 0;
    }
}

}  // namespace rarpack
