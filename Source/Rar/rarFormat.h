// Format primitives of RAR 2.x archives shared by the reader and by our packer
// (Tools/Pack): the marker, block types and header flags, CRC-32 and the version 2.0
// block cipher.
//
// Thread use: the functions are pure or work on the record they are given; the CRC
// table is built once, thread-safely, on first use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rar {

// The 7 bytes every RAR 1.5-2.x archive starts with ("Rar!" 1A 07 00).
inline constexpr uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

// HEAD_TYPE of the blocks we write or walk.
inline constexpr uint8_t kTypeMain = 0x73;
inline constexpr uint8_t kTypeFile = 0x74;
inline constexpr uint8_t kTypeSubBlock = 0x77;

// HEAD_FLAGS of the main header.
inline constexpr uint16_t kMainFlagSolid = 0x0008;

// HEAD_FLAGS of a file header.
inline constexpr uint16_t kFlagEncrypted = 0x0004;
inline constexpr uint16_t kFlagSolid = 0x0010;     // continues the decoder state of the member before
inline constexpr uint16_t kFlagDirectory = 0x00E0;  // all dictionary-size bits set
inline constexpr uint16_t kFlagHasData = 0x8000;    // PACK_SIZE bytes follow the header

// METHOD of a file header: stored, or "normal" compression.
inline constexpr uint8_t kMethodStored = 0x30;
inline constexpr uint8_t kMethodNormal = 0x33;

// The 256 entries of the reflected CRC-32 (polynomial 0xEDB88320).
const uint32_t* crc32Table();

// Running CRC-32: start with 0xFFFFFFFF, complement the final value.
uint32_t crc32Update(uint32_t running, const uint8_t* data, size_t length);

// Whole-buffer CRC-32 as stored in FILE_CRC.
inline uint32_t crc32(const uint8_t* data, size_t length) { return ~crc32Update(0xFFFFFFFFu, data, length); }

// The RAR 2.0 cipher: keys and substitution table, reshuffled per member by setCipherKey.
struct Cipher20 {
    uint32_t keys[4] = {};
    uint8_t substTable[256] = {};
};

// Derives the member's starting keys from the password (NUL-terminated, any length).
void setCipherKey(Cipher20& cipher, const char* password);

// 16 bytes in place; both update the keys from the enciphered bytes.
void encryptBlock(Cipher20& cipher, uint8_t block[16]);
void decryptBlock(Cipher20& cipher, uint8_t block[16]);

// Slots of the 2.0 compression: the extra bits sent after each match-length, distance and
// short-distance slot. A slot's base value is the sum of 2^bits over the slots before it.
inline constexpr uint8_t kLengthSlotBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
inline constexpr uint8_t kDistanceSlotBits[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                  7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                                                  15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
inline constexpr uint8_t kShortDistanceSlotBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

template <size_t N>
struct SlotBases {
    uint32_t value[N];
    constexpr explicit SlotBases(const uint8_t (&bits)[N]) : value{} {
        for (size_t i = 1; i < N; ++i) value[i] = value[i - 1] + (uint32_t(1) << bits[i - 1]);
    }
};
inline constexpr SlotBases kLengthSlotBase(kLengthSlotBits);
inline constexpr SlotBases kDistanceSlotBase(kDistanceSlotBits);
inline constexpr SlotBases kShortDistanceSlotBase(kShortDistanceSlotBits);

}  // namespace rar
