// Internal record of the archive reader, shared by the archive walk (rarReader.cpp), the
// decoder (rarUnpack.cpp) and the debug log (rarLog.cpp). Not part of the public face.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Rar/rarFormat.h"
#include "Rar/rarReader.h"

namespace rar::detail {

// A free-running millisecond counter for the debug log's time stamps; it wraps at 2^32,
// so only differences of two readings mean anything.
uint32_t logClockMilliseconds();

// ---- debug log ----------------------------------------------------------------------
void setUpLogOnce();
void logDebug(const char* message, const char* sourceFile, unsigned sourceLine);
void logDebugFormat(const char* sourceFile, unsigned sourceLine, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define RAR_LOG(message) ::rar::detail::logDebug((message), __FILE__, __LINE__)
#define RAR_LOGF(...) ::rar::detail::logDebugFormat(__FILE__, __LINE__, __VA_ARGS__)

// ---- decoder ------------------------------------------------------------------------
inline constexpr uint32_t kWindowSize = 0x100000;
inline constexpr uint32_t kWindowMask = kWindowSize - 1;
inline constexpr uint32_t kInputSize = 8192;
// The bit readers load up to eight bytes from at most eight bytes past the cursor, and the
// cursor may run a few bytes past the refill threshold before the next refill: the padding
// keeps every load inside the buffer.
inline constexpr uint32_t kInputPadding = 64;
inline constexpr int kQuickBits = 10;
// The code length sits in the entry's low six bits, so that the shift consuming it can take
// the entry unmasked (x86 shifts use only the low six bits of the count).
inline constexpr int kQuickLengthBits = 6;
inline constexpr int kQuickSymbolShift = kQuickLengthBits;  // symbols stay below 1 << 9
inline constexpr int kQuickExtraShift = 16;
inline constexpr uint32_t kLengthTableSize = 1028;  // 4 audio channels of 257 symbols
inline constexpr uint32_t kLiteralCount = 298;
inline constexpr uint32_t kDistanceCount = 48;
inline constexpr uint32_t kRepeatLengthCount = 28;
inline constexpr uint32_t kBitLengthCount = 19;
inline constexpr uint32_t kAudioCount = 257;

struct HuffmanTable {
    uint32_t maxNum;
    uint32_t decodeLen[16];  // left-aligned 16-bit code limit per length, at most 0xFFFF
    uint32_t decodePos[16];  // index in decodeNum of the first symbol of each length
    uint16_t decodeNum[kLiteralCount];
    // Codes of up to kQuickBits bits resolved by one lookup on the next kQuickBits bits:
    // extra bits sent after the symbol << kQuickExtraShift | symbol << kQuickSymbolShift
    // | code length; 0 sends the decode to the length search.
    uint32_t quick[1 << kQuickBits];
};

struct AudioChannelState {
    int32_t k[5];      // predictor coefficients k1..k5, -17..16
    int32_t delta[4];  // d1..d4: the last deltas, d2 of the last two
    int32_t lastDelta;
    // Summed error of each coefficient change over the current 32 bytes: none, then
    // k(i) lowered / raised, compared against delta[i] (i < 4) or the channel delta (i = 4).
    uint32_t difNone;
    uint32_t difMinus[5];
    uint32_t difPlus[5];
    uint32_t byteCount;
    int32_t lastChar;  // -255..255, kept unreduced
};

struct Decoder {
    uint8_t input[kInputSize + kInputPadding];
    uint32_t inAddr;    // byte index of the next unread bit
    uint32_t inBit;     // 0..7 bits already used of input[inAddr]
    uint32_t readTop;   // valid bytes in input as the format defines it (read-last-tables test)
    uint32_t validEnd;  // bytes really read from the archive and still in input
    int64_t bytesLeft;  // bytes still to produce for this member
    uint32_t windowPos;
    uint32_t flushPos;
    uint32_t oldDist[4];
    uint32_t oldDistPtr;
    uint32_t lastDist;
    uint32_t lastLength;
    HuffmanTable literalTable;
    HuffmanTable distanceTable;
    HuffmanTable repeatLengthTable;
    HuffmanTable bitLengthTable;
    HuffmanTable audioTables[4];
    uint8_t oldLengths[kLengthTableSize];
    bool audioMode;
    uint32_t channels;  // 1..4
    uint32_t curChannel;
    int32_t channelDelta;
    AudioChannelState audioState[4];
};

// ---- where the archive's bytes come from ----------------------------------------------
// A file opened by the call (and closed at its end) or a caller's buffer read in place.
// Reads past the end give fewer bytes; positions past the end are allowed, as with fseek.
struct ByteSource {
    FILE* file = nullptr;
    const uint8_t* memory = nullptr;
    int64_t size = 0;      // bytes in the archive
    int64_t position = 0;  // of the next read
};

inline uint32_t readSource(ByteSource& source, uint8_t* destination, uint32_t count) {
    uint32_t got = 0;
    if (source.memory) {
        if (source.position < source.size) {
            const uint64_t left = uint64_t(source.size - source.position);
            got = left < count ? uint32_t(left) : count;
            std::memcpy(destination, source.memory + source.position, got);
        }
    } else if (source.file) {
        got = uint32_t(std::fread(destination, 1, count, source.file));
    }
    source.position += got;
    return got;
}

inline bool seekSource(ByteSource& source, int64_t position) {
    if (position < 0) return false;
    if (source.file && std::fseek(source.file, long(position), SEEK_SET) != 0) return false;
    source.position = position;
    return true;
}

// ---- the reader's record ------------------------------------------------------------
struct FileHeader {
    uint16_t headCrc;
    uint8_t headType;
    uint16_t headFlags;
    uint16_t headSize;
    uint32_t packSize;
    uint32_t unpSize;
    uint8_t hostOs;
    uint32_t fileCrc;
    uint32_t ftime;
    uint8_t unpVer;
    uint8_t method;
    uint16_t nameSize;
    uint32_t attr;
    char name[260];
};

struct ReaderState {
    ByteSource archive;
    bool solidArchive;
    uint16_t mainHeadSize;
    FileHeader header;
    int64_t blockPos;
    int64_t nextBlockPos;
    char memberName[256];
    char archivePath[256];
    char password[256];
    bool wanted;          // the current member is the one being extracted
    uint8_t* output;      // the wanted member's buffer, room for UNP_SIZE rounded up to 16
    uint32_t outputSize;  // UNP_SIZE of the wanted member once its buffer exists
    uint32_t produced;    // bytes written to output
    uint64_t packedLeft;  // packed bytes of the current member still unread
    int cipherVersion;    // 0 = no decryption
    Cipher20 cipher;
    uint8_t* window;
    // Bytes the decoder wrote to the window since it was last all zeros. A decoder session
    // writes from position 0 onwards, so only that many bytes (all, once past the window's
    // size) need clearing before the next session.
    uint64_t windowWritten;
    Decoder* decoder;
    bool keepBuffers;     // window and decoder stay allocated between calls
    bool decoderStarted;  // this call has set up the window and decoder
    // The cipher state derived from keyedPassword: deriving it is slow, and every member
    // of an archive uses the same password.
    bool keyed;
    char keyedPassword[256];
    Cipher20 keyedCipher;
    // Members whose UNP_SIZE exceeds this are not decoded (reported as outOfMemory).
    uint32_t memberSizeLimit;
    ExtractFailure lastFailure;
};

// Reads at most `count` packed bytes of the current member (never beyond PACK_SIZE) and
// decrypts them when the member is encrypted. `destination` must have room for `count`
// rounded up to 16. Returns the count read.
uint32_t readPacked(ReaderState& reader, uint8_t* destination, uint32_t count);

// Decodes the current member; appends to reader.output when reader.wanted.
void unpackMember(ReaderState& reader);

}  // namespace rar::detail
