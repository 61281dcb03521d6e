// Most-significant-bit-first bit output, the order in which the decoder peeks.
#pragma once

#include <cstdint>
#include <vector>

namespace rarpack {

class BitWriter {
public:
    // Appends the low `count` bits of value (count 0..24), highest first.
    void put(uint32_t value, int count) {
        accumulator = (accumulator << count) | (value & ((1u << count) - 1u));
        pendingBits += count;
        while (pendingBits >= 8) {
            pendingBits -= 8;
            bytes.push_back(uint8_t(accumulator >> pendingBits));
        }
        accumulator &= (1u << pendingBits) - 1u;
    }
    uint64_t bitPosition() const { return uint64_t(bytes.size()) * 8 + pendingBits; }
    // Completes the last byte with zero bits and hands the bytes over.
    std::vector<uint8_t> finish() {
        if (pendingBits > 0) put(0, 8 - pendingBits);
        return std::move(bytes);
    }

private:
    std::vector<uint8_t> bytes;
    uint32_t accumulator = 0;
    int pendingBits = 0;
};

}  // namespace rarpack
