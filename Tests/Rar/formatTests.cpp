// CRC-32 takes wide paths for long buffers and byte steps for short ones and tails: all
// must agree with the plain byte-at-a-time definition, whatever the length and alignment.
#include <gtest/gtest.h>

#include <vector>

#include "Rar/rarFormat.h"

namespace {

uint32_t crcByteByByte(uint32_t running, const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) running = rar::crc32Table()[(running ^ data[i]) & 0xFF] ^ (running >> 8);
    return running;
}

TEST(Crc32, CheckValue) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(rar::crc32(digits, sizeof digits), 0xCBF43926u);
}

TEST(Crc32, EveryLengthAndAlignmentMatchesTheByteDefinition) {
    std::vector<uint8_t> data(1200);
    uint32_t seed = 1;
    for (uint8_t& byte : data) byte = uint8_t((seed = seed * 1103515245u + 12345u) >> 23);
    for (size_t offset = 0; offset < 16; offset += 5) {
        for (size_t length = 0; length <= 1100; length += (length < 300 ? 1 : 37)) {
            const uint32_t running = 0x12345678u + uint32_t(length);
            ASSERT_EQ(rar::crc32Update(running, data.data() + offset, length),
                      crcByteByByte(running, data.data() + offset, length))
                << "offset " << offset << " length " << length;
        }
    }
}

}  // namespace
