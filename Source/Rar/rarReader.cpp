#include "Rar/rarReader.h"

#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "Rar/rarInternal.h"

namespace rar::detail {
namespace {

// A compressed symbol takes at least one bit and yields at most a 260-byte match.
constexpr uint64_t kMaxBytesPerPackedBit = 260;
// The decoder may peek a little past the packed data before it notices the end.
constexpr uint64_t kPackedSlack = 32;
// No member of any archive we read comes near this; larger sizes are damaged headers.
constexpr uint64_t kMaxMemberSize = uint64_t(1) << 30;

enum class WalkResult { fileHeader, subBlock, end };

ReaderState g_reader;
ExtractFailure g_lastFailure = ExtractFailure::none;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void copyBounded(char (&destination)[256], const char* source) {
    std::strncpy(destination, source ? source : "", sizeof destination - 1);
    destination[sizeof destination - 1] = '\0';
}

bool seekTo(FILE* file, int64_t position) { return std::fseek(file, long(position), SEEK_SET) == 0; }

bool fail(ExtractFailure failure) {
    g_lastFailure = failure;
    return false;
}

bool checkArchiveStart(ReaderState& r) {
    static const uint8_t kRarMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    static const uint8_t kOldMarker[4] = {0x52, 0x45, 0x7E, 0x5E};
    uint8_t marker[7];
    if (std::fread(marker, 1, sizeof marker, r.archive) < sizeof marker) return false;
    if (std::memcmp(marker, kOldMarker, sizeof kOldMarker) == 0) {
        RAR_LOG("Attention: format as OLD detected! Can't handel archive!");
        return false;
    }
    if (std::memcmp(marker, kRarMarker, 7) == 0 || std::memcmp(marker, "Marten!", 7) == 0) {
        uint8_t main[13];
        if (std::fread(main, 1, sizeof main, r.archive) < sizeof main) return false;
        r.solidArchive = (le16(main + 3) & kMainFlagSolid) != 0;
        r.mainHeadSize = le16(main + 5);
        return true;
    }
    RAR_LOG("unknown archive type (only plain RAR supported (normal and solid archives), SFX and Volumes are NOT "
            "supported!)");
    return false;
}

void parseFileHeader(FileHeader& h, const uint8_t* raw) {
    h.headCrc = le16(raw);
    h.headType = raw[2];
    h.headFlags = le16(raw + 3);
    h.headSize = le16(raw + 5);
    h.packSize = le32(raw + 7);
    h.unpSize = le32(raw + 11);
    h.hostOs = raw[15];
    h.fileCrc = le32(raw + 16);
    h.ftime = le32(raw + 20);
    h.unpVer = raw[24];
    h.method = raw[25];
    h.nameSize = le16(raw + 26);
    h.attr = le32(raw + 28);
}

// Advances to the next file header or sub-block, skipping every other block by its size.
WalkResult findNextFileHeader(ReaderState& r) {
    const FileHeader saved = r.header;
    size_t got = 0;
    uint32_t runningCrc = 0;
    for (;;) {
        r.blockPos = std::ftell(r.archive);
        uint8_t raw[32] = {};
        got = std::fread(raw, 1, sizeof raw, r.archive);
        parseFileHeader(r.header, raw);
        runningCrc = crc32Update(0xFFFFFFFFu, raw + 2, 30);
        if (got == 0) break;
        if (r.header.headSize < 7) return WalkResult::end;
        r.nextBlockPos = r.blockPos + r.header.headSize + ((r.header.headFlags & kFlagHasData) ? r.header.packSize : 0);
        if (r.nextBlockPos <= r.blockPos) return WalkResult::end;
        if (r.header.headType == kTypeFile || r.header.headType == kTypeSubBlock) break;
        if (!seekTo(r.archive, r.nextBlockPos)) return WalkResult::end;
    }
    if (got > 0 && r.header.headType == kTypeFile) {
        const uint32_t nameSize = r.header.nameSize < 259 ? r.header.nameSize : 259;
        std::memset(r.header.name, 0, sizeof r.header.name);
        const size_t nameRead = std::fread(r.header.name, 1, nameSize, r.archive);
        (void)nameRead;  // a short name is caught by the header CRC below
        runningCrc = crc32Update(runningCrc, reinterpret_cast<const uint8_t*>(r.header.name), nameSize);
        if (((~runningCrc) & 0xFFFF) != r.header.headCrc) RAR_LOG("file header broken");
        return WalkResult::fileHeader;
    }
    const bool subBlock = got > 0 && r.header.headType == kTypeSubBlock;
    r.header = saved;
    seekTo(r.archive, r.blockPos);
    return subBlock ? WalkResult::subBlock : WalkResult::end;
}

void normaliseName(char* name) {
    for (; *name; ++name) {
        if (*name == '\\' || *name == '/') *name = '_';
        *name = char(std::toupper(static_cast<unsigned char>(*name)));
    }
}

bool namesMatch(const char* stored, const char* wanted) {
    char a[260];
    char b[260];
    std::strncpy(a, stored, sizeof a - 1);
    a[sizeof a - 1] = '\0';
    std::strncpy(b, wanted, sizeof b - 1);
    b[sizeof b - 1] = '\0';
    normaliseName(a);
    normaliseName(b);
    return std::strcmp(a, b) == 0;
}

// The most bytes the member's packed data could possibly yield; larger UNP_SIZE values
// come from damaged headers and are refused like a failed allocation. A compressed member
// can only use the packed bytes the file really holds; a stored one is bounded by
// PACK_SIZE alone, so that a cut-off stored member fails its CRC check as it should.
uint64_t plausibleMemberSize(const ReaderState& r, int64_t dataPos) {
    const FileHeader& h = r.header;
    if (h.method == 0x30) return h.packSize < kMaxMemberSize ? h.packSize : kMaxMemberSize;
    const uint64_t inFile = r.archiveSize > dataPos ? uint64_t(r.archiveSize - dataPos) : 0;
    const uint64_t available = inFile < h.packSize ? inFile : h.packSize;
    const uint64_t limit = (available + kPackedSlack) * 8 * kMaxBytesPerPackedBit;
    return limit < kMaxMemberSize ? limit : kMaxMemberSize;
}

bool allocateOutput(ReaderState& r, int64_t dataPos) {
    if (r.header.unpSize > plausibleMemberSize(r, dataPos)) return false;
    // Encrypted data is decrypted in whole 16-byte blocks, also behind the member's last byte.
    const size_t room = (size_t(r.header.unpSize) + 15) / 16 * 16 + 16;
    // Not zero-filled: a member succeeds only when every one of its bytes was produced, so
    // no caller sees bytes the reader did not write (clearing would touch every page of a
    // buffer that a damaged member never fills).
    r.output = static_cast<uint8_t*>(std::malloc(room));
    if (!r.output) return false;
    std::memset(r.output + r.header.unpSize, 0, room - r.header.unpSize);
    r.outputSize = r.header.unpSize;
    r.produced = 0;
    return true;
}

// The window and decoder state are set up with the first member that needs decoding, so
// walks that only copy stored data or fail early never touch a megabyte of memory.
bool allocateDecoder(ReaderState& r) {
    if (r.window) return true;
    r.window = static_cast<uint8_t*>(std::calloc(kWindowSize, 1));
    r.decoder = static_cast<Decoder*>(std::calloc(1, sizeof(Decoder)));
    r.windowClean = true;
    if (r.window && r.decoder) return true;
    std::free(r.window);
    std::free(r.decoder);
    r.window = nullptr;
    r.decoder = nullptr;
    return false;
}

void copyStored(ReaderState& r) {
    uint64_t count = r.header.unpSize;
    // A partial last block can only be decrypted from all 16 of its enciphered bytes.
    if (r.cipherVersion != 0) count = (count + 15) / 16 * 16;
    if (count > r.header.packSize) count = r.header.packSize;
    const uint32_t got = readPacked(r, r.output, uint32_t(count));
    r.produced = got < r.header.unpSize ? got : r.header.unpSize;
}

bool processMember(ReaderState& r) {
    if (r.header.unpVer < 13 || r.header.unpVer > 20) {
        RAR_LOG("unknown compression method");
        return fail(ExtractFailure::unknownMethod);
    }
    r.cipherVersion = 0;
    if (r.password[0] != '\0' && (r.header.headFlags & kFlagEncrypted)) {
        r.cipherVersion = r.header.unpVer;
        if (r.cipherVersion != 0) setCipherKey(r.cipher, r.password);
    }
    r.packedLeft = r.header.packSize;
    if (r.header.method == 0x30) {
        // A stored member before the wanted one in a solid archive leaves no trace in
        // the decoder, so its data is simply skipped.
        if (r.wanted) copyStored(r);
    } else {
        if (!allocateDecoder(r)) {
            RAR_LOG("Can't allocate memory for decompression!");
            return fail(ExtractFailure::outOfMemory);
        }
        unpackMember(r);
    }
    if (!r.wanted) return true;
    // A member that stopped short (truncated archive, damaged data) has failed; its CRC
    // need not be computed over the zeros behind what was produced.
    const bool complete = r.produced == r.outputSize;
    if (!complete || crc32(r.output, r.outputSize) != r.header.fileCrc) {
        RAR_LOG("CRC32 error - file couldn't be decompressed correctly!");
        return fail(ExtractFailure::crcMismatch);
    }
    return true;
}

bool openArchive(ReaderState& r) {
    r.archive = std::fopen(r.archivePath, "rb");
    if (!r.archive) {
        RAR_LOG("Error opening file.");
        return fail(ExtractFailure::archiveMissing);
    }
    if (std::fseek(r.archive, 0, SEEK_END) == 0) r.archiveSize = std::ftell(r.archive);
    std::rewind(r.archive);
    if (!checkArchiveStart(r)) {
        RAR_LOG("Not a RAR file");
        std::fclose(r.archive);
        r.archive = nullptr;
        return fail(ExtractFailure::notRarArchive);
    }
    if (r.mainHeadSize > 13) std::fseek(r.archive, long(r.mainHeadSize) - 13, SEEK_CUR);
    return true;
}

bool walkArchive(ReaderState& r) {
    if (!openArchive(r)) return false;
    for (;;) {
        const WalkResult found = findNextFileHeader(r);
        if (found == WalkResult::end) return fail(ExtractFailure::memberAbsent);
        if (found == WalkResult::subBlock) {
            RAR_LOG("Sorry, sub-headers not supported.");
            return fail(ExtractFailure::subBlock);
        }
        // The data follows the header, whose size HEAD_SIZE alone gives.
        const int64_t dataPos = r.blockPos + r.header.headSize;
        r.wanted = namesMatch(r.header.name, r.memberName);
        if (r.wanted && !allocateOutput(r, dataPos)) {
            RAR_LOG("can't allocate memory for the file decompression");
            return fail(ExtractFailure::outOfMemory);
        }
        if (r.solidArchive || r.wanted) {
            if (!seekTo(r.archive, dataPos)) return fail(ExtractFailure::crcMismatch);
            if (!processMember(r)) return false;
        }
        if (r.wanted) return true;
        if (!seekTo(r.archive, r.nextBlockPos)) return fail(ExtractFailure::memberAbsent);
    }
}

void releaseCallState(ReaderState& r) {
    std::memset(r.password, 0, sizeof r.password);
    r.cipher = Cipher20{};
    if (r.archive) std::fclose(r.archive);
    r.archive = nullptr;
    std::free(r.window);
    r.window = nullptr;
    std::free(r.decoder);
    r.decoder = nullptr;
}

}  // namespace

uint32_t readPacked(ReaderState& r, uint8_t* destination, uint32_t count) {
    if (!r.archive) return 0;
    const uint32_t wanted = r.packedLeft < count ? uint32_t(r.packedLeft) : count;
    const uint32_t got = uint32_t(std::fread(destination, 1, wanted, r.archive));
    r.packedLeft -= got;
    if (r.cipherVersion != 0) {
        if (r.cipherVersion < 20) {
            RAR_LOG("Old Crypt() not supported!");
            return got;
        }
        for (uint32_t offset = 0; offset < got; offset += 16) decryptBlock(r.cipher, destination + offset);
    }
    return got;
}

}  // namespace rar::detail

using namespace rar::detail;

int extractArchiveMember(uint8_t** outData, uint32_t* outSize, const char* memberName, const char* archivePath,
                         const char* password) {
    assert(outData && outSize);
    setUpLogOnce();
    rar::crc32Table();
    ReaderState& r = g_reader;
    r = ReaderState{};
    copyBounded(r.memberName, memberName);
    copyBounded(r.archivePath, archivePath);
    copyBounded(r.password, password);
    g_lastFailure = ExtractFailure::none;
    RAR_LOGF("Extracting >%s< from >%s< (password is >%s<)...", r.memberName, r.archivePath, r.password);

    const bool ok = walkArchive(r);
    releaseCallState(r);
    if (ok) {
        RAR_LOGF("Extracted %u Bytes.", r.produced);
        *outData = r.output;
        *outSize = r.produced;
    } else {
        const uint32_t allocated = r.output ? r.outputSize : 0;
        std::free(r.output);
        *outData = nullptr;
        *outSize = 0;
        RAR_LOGF("Error - couldn't extract >%s< and allocated %u Bytes of unused memory!", r.memberName, allocated);
    }
    r.output = nullptr;
    return ok ? 1 : 0;
}

ExtractFailure lastExtractFailure() { return g_lastFailure; }

const char* describeExtractFailure(ExtractFailure failure) {
    switch (failure) {
        case ExtractFailure::none: return "no error";
        case ExtractFailure::archiveMissing: return "archive cannot be opened";
        case ExtractFailure::notRarArchive: return "not a RAR 2.x archive";
        case ExtractFailure::outOfMemory: return "member too large or out of memory";
        case ExtractFailure::memberAbsent: return "member not found in the archive";
        case ExtractFailure::subBlock: return "archive holds a sub-block (not supported)";
        case ExtractFailure::unknownMethod: return "unknown compression version (needs 1.3 to 2.0)";
        case ExtractFailure::crcMismatch: return "CRC error: damaged data or wrong password";
    }
    return "unknown error";
}

bool listArchiveMembers(const char* archivePath, ArchiveMemberVisitor visit, void* context) {
    setUpLogOnce();
    ReaderState& r = g_reader;
    r = ReaderState{};
    copyBounded(r.archivePath, archivePath);
    g_lastFailure = ExtractFailure::none;
    bool ok = openArchive(r);
    while (ok) {
        const WalkResult found = findNextFileHeader(r);
        if (found != WalkResult::fileHeader) {
            ok = found == WalkResult::end;
            if (!ok) fail(ExtractFailure::subBlock);
            break;
        }
        const FileHeader& h = r.header;
        const ArchiveMemberInfo info{h.name, h.unpSize, h.packSize, h.method, h.unpVer,
                                     (h.headFlags & kFlagSolid) != 0, (h.headFlags & kFlagEncrypted) != 0};
        visit(info, context);
        if (!seekTo(r.archive, r.nextBlockPos)) break;
    }
    releaseCallState(r);
    return ok;
}
