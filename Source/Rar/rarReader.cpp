// The archive walk: the marker and main header, each file header checked and matched
// by name, and the wanted member stored, decoded or deciphered into its buffer.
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

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void copyBounded(char (&destination)[256], const char* source) {
    std::strncpy(destination, source ? source : "", sizeof destination - 1);
    destination[sizeof destination - 1] = '\0';
}

bool fail(ReaderState& r, ExtractFailure failure) {
    r.lastFailure = failure;
    return false;
}

bool checkArchiveStart(ReaderState& r) {
    static const uint8_t kOldMarker[4] = {0x52, 0x45, 0x7E, 0x5E};
    uint8_t marker[7];
    if (readSource(r.archive, marker, sizeof marker) < sizeof marker) return false;
    if (std::memcmp(marker, kOldMarker, sizeof kOldMarker) == 0) {
        RAR_LOG("Attention: format as OLD detected! Can't handel archive!");
        return false;
    }
    if (std::memcmp(marker, kMarker, sizeof kMarker) == 0 || std::memcmp(marker, "Marten!", 7) == 0) {
        uint8_t main[13];
        if (readSource(r.archive, main, sizeof main) < sizeof main) return false;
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
        r.blockPos = r.archive.position;
        uint8_t raw[32] = {};
        got = readSource(r.archive, raw, sizeof raw);
        parseFileHeader(r.header, raw);
        runningCrc = crc32Update(0xFFFFFFFFu, raw + 2, 30);
        if (got == 0) break;
        if (r.header.headSize < 7) return WalkResult::end;
        r.nextBlockPos = r.blockPos + r.header.headSize + ((r.header.headFlags & kFlagHasData) ? r.header.packSize : 0);
        if (r.nextBlockPos <= r.blockPos) return WalkResult::end;
        if (r.header.headType == kTypeFile || r.header.headType == kTypeSubBlock) break;
        if (!seekSource(r.archive, r.nextBlockPos)) return WalkResult::end;
    }
    if (got > 0 && r.header.headType == kTypeFile) {
        const uint32_t nameSize = r.header.nameSize < 259 ? r.header.nameSize : 259;
        std::memset(r.header.name, 0, sizeof r.header.name);
        const uint32_t nameRead = readSource(r.archive, reinterpret_cast<uint8_t*>(r.header.name), nameSize);
        (void)nameRead;  // a short name is caught by the header CRC below
        runningCrc = crc32Update(runningCrc, reinterpret_cast<const uint8_t*>(r.header.name), nameSize);
        if (((~runningCrc) & 0xFFFF) != r.header.headCrc) RAR_LOG("file header broken");
        return WalkResult::fileHeader;
    }
    const bool subBlock = got > 0 && r.header.headType == kTypeSubBlock;
    r.header = saved;
    seekSource(r.archive, r.blockPos);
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
    const uint64_t most = r.memberSizeLimit;
    if (h.method == kMethodStored) return h.packSize < most ? h.packSize : most;
    const uint64_t inFile = r.archive.size > dataPos ? uint64_t(r.archive.size - dataPos) : 0;
    const uint64_t available = inFile < h.packSize ? inFile : h.packSize;
    const uint64_t limit = (available + kPackedSlack) * 8 * kMaxBytesPerPackedBit;
    return limit < most ? limit : most;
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
    if (r.decoderStarted) return true;
    if (r.window) {
        r.decoderStarted = true;
        // Kept from an earlier call: every call starts from the state a fresh one has.
        std::memset(r.decoder, 0, sizeof(Decoder));
        std::memset(r.window, 0, r.windowWritten < kWindowSize ? size_t(r.windowWritten) : kWindowSize);
        r.windowWritten = 0;
        return true;
    }
    r.window = static_cast<uint8_t*>(std::calloc(kWindowSize, 1));
    r.decoder = static_cast<Decoder*>(std::calloc(1, sizeof(Decoder)));
    r.windowWritten = 0;
    r.decoderStarted = r.window && r.decoder;
    if (r.decoderStarted) return true;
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
        return fail(r, ExtractFailure::unknownMethod);
    }
    r.cipherVersion = 0;
    if (r.password[0] != '\0' && (r.header.headFlags & kFlagEncrypted)) {
        r.cipherVersion = r.header.unpVer;
        if (r.cipherVersion != 0) {
            if (!r.keyed || std::strcmp(r.keyedPassword, r.password) != 0) {
                setCipherKey(r.keyedCipher, r.password);
                std::memcpy(r.keyedPassword, r.password, sizeof r.keyedPassword);
                r.keyed = true;
            }
            r.cipher = r.keyedCipher;
        }
    }
    r.packedLeft = r.header.packSize;
    if (r.header.method == kMethodStored) {
        // A stored member before the wanted one in a solid archive leaves no trace in
        // the decoder, so its data is simply skipped.
        if (r.wanted) copyStored(r);
    } else {
        if (!allocateDecoder(r)) {
            RAR_LOG("Can't allocate memory for decompression!");
            return fail(r, ExtractFailure::outOfMemory);
        }
        unpackMember(r);
    }
    if (!r.wanted) return true;
    // A member that stopped short (truncated archive, damaged data) has failed; its CRC
    // need not be computed over the zeros behind what was produced.
    const bool complete = r.produced == r.outputSize;
    if (!complete || crc32(r.output, r.outputSize) != r.header.fileCrc) {
        RAR_LOG("CRC32 error - file couldn't be decompressed correctly!");
        return fail(r, ExtractFailure::crcMismatch);
    }
    return true;
}

bool openArchive(ReaderState& r, const ArchiveSource& source) {
    if (source.inMemory) {
        r.archive.memory = source.data;
        r.archive.size = int64_t(source.size);
        if (!source.data && source.size != 0) return fail(r, ExtractFailure::archiveMissing);
        // An empty buffer still needs a non-null pointer to be told from a closed file.
        if (!r.archive.memory) r.archive.memory = reinterpret_cast<const uint8_t*>("");
    } else {
        r.archive.file = source.path ? std::fopen(source.path, "rb") : nullptr;
        if (!r.archive.file) {
            RAR_LOG("Error opening file.");
            return fail(r, ExtractFailure::archiveMissing);
        }
        if (std::fseek(r.archive.file, 0, SEEK_END) == 0) r.archive.size = std::ftell(r.archive.file);
        std::rewind(r.archive.file);
    }
    if (!checkArchiveStart(r)) {
        RAR_LOG("Not a RAR file");
        return fail(r, ExtractFailure::notRarArchive);
    }
    if (r.mainHeadSize > 13) seekSource(r.archive, r.archive.position + r.mainHeadSize - 13);
    return true;
}

bool isDirectory(const FileHeader& h) { return (h.headFlags & kFlagDirectory) == kFlagDirectory; }

// Decodes (or, when it is not wanted, at least runs through) the member whose header was
// just read: reader.wanted says whether its bytes are kept and checked.
bool processMemberAt(ReaderState& r, int64_t dataPos) {
    if (!seekSource(r.archive, dataPos)) return fail(r, ExtractFailure::crcMismatch);
    return processMember(r);
}

bool walkArchive(ReaderState& r, const ArchiveSource& source) {
    if (!openArchive(r, source)) return false;
    for (;;) {
        const WalkResult found = findNextFileHeader(r);
        if (found == WalkResult::end) return fail(r, ExtractFailure::memberAbsent);
        if (found == WalkResult::subBlock) {
            RAR_LOG("Sorry, sub-headers not supported.");
            return fail(r, ExtractFailure::subBlock);
        }
        // The data follows the header, whose size HEAD_SIZE alone gives.
        const int64_t dataPos = r.blockPos + r.header.headSize;
        r.wanted = namesMatch(r.header.name, r.memberName);
        if (r.wanted && !allocateOutput(r, dataPos)) {
            RAR_LOG("can't allocate memory for the file decompression");
            return fail(r, ExtractFailure::outOfMemory);
        }
        if (!r.wanted && r.solidArchive && r.header.method != kMethodStored && r.header.unpSize > r.memberSizeLimit) {
            RAR_LOG("can't allocate memory for the file decompression");
            return fail(r, ExtractFailure::outOfMemory);
        }
        if (r.solidArchive || r.wanted) {
            if (!processMemberAt(r, dataPos)) return false;
        }
        if (r.wanted) return true;
        if (!seekSource(r.archive, r.nextBlockPos)) return fail(r, ExtractFailure::memberAbsent);
    }
}

ArchiveMemberInfo memberInfo(const ReaderState& r) {
    const FileHeader& h = r.header;
    return ArchiveMemberInfo{h.name,
                             h.unpSize,
                             h.packSize,
                             h.method,
                             h.unpVer,
                             (h.headFlags & kFlagSolid) != 0,
                             (h.headFlags & kFlagEncrypted) != 0,
                             isDirectory(h),
                             h.hostOs,
                             h.ftime,
                             h.attr,
                             h.fileCrc,
                             uint64_t(r.blockPos + h.headSize)};
}

// extractAll's walk: every member is wanted in turn.
bool walkAllMembers(ReaderState& r, const ArchiveSource& source, ArchiveMemberDataVisitor visit, void* context) {
    if (!openArchive(r, source)) return false;
    for (;;) {
        const WalkResult found = findNextFileHeader(r);
        if (found == WalkResult::end) return true;
        if (found == WalkResult::subBlock) {
            RAR_LOG("Sorry, sub-headers not supported.");
            return fail(r, ExtractFailure::subBlock);
        }
        const int64_t dataPos = r.blockPos + r.header.headSize;
        const ArchiveMemberInfo info = memberInfo(r);
        ExtractFailure failure = ExtractFailure::none;
        bool walkGoesOn = true;
        if (isDirectory(r.header)) {
            // No data of its own: nothing to decode or check.
        } else if (!allocateOutput(r, dataPos)) {
            RAR_LOG("can't allocate memory for the file decompression");
            failure = ExtractFailure::outOfMemory;
            // Later members of a solid archive need this one's window and tables.
            if (r.solidArchive) walkGoesOn = false;
        } else {
            r.wanted = true;
            if (!processMemberAt(r, dataPos)) {
                failure = r.lastFailure;
                if (failure == ExtractFailure::unknownMethod && r.solidArchive) walkGoesOn = false;
            }
        }
        if (failure != ExtractFailure::none) {
            r.lastFailure = failure;
            RAR_LOGF("Error - couldn't extract >%s<", r.header.name);
        }
        const bool visitOn = visit(info, failure == ExtractFailure::none ? r.output : nullptr,
                                   failure == ExtractFailure::none ? r.produced : 0, failure, context);
        std::free(r.output);
        r.output = nullptr;
        r.outputSize = 0;
        r.produced = 0;
        if (!visitOn || !walkGoesOn) return false;
        if (!seekSource(r.archive, r.nextBlockPos)) return true;
    }
}

// Clears the per-call part of the record; the settings and the last failure stay.
void beginCall(ReaderState& r, const ArchiveSource& source) {
    setUpLogOnce();
    rar::crc32Table();
    ReaderState fresh{};
    fresh.memberSizeLimit = r.memberSizeLimit;
    fresh.keepBuffers = r.keepBuffers;
    fresh.window = r.window;
    fresh.windowWritten = r.windowWritten;
    fresh.decoder = r.decoder;
    fresh.keyed = r.keyed;
    std::memcpy(fresh.keyedPassword, r.keyedPassword, sizeof fresh.keyedPassword);
    fresh.keyedCipher = r.keyedCipher;
    r = fresh;
    std::memset(fresh.keyedPassword, 0, sizeof fresh.keyedPassword);
    fresh.keyedCipher = Cipher20{};
    copyBounded(r.archivePath, source.inMemory ? "(archive in memory)" : source.path);
}

void releaseBuffers(ReaderState& r) {
    std::free(r.window);
    r.window = nullptr;
    std::free(r.decoder);
    r.decoder = nullptr;
    r.keyed = false;
    std::memset(r.keyedPassword, 0, sizeof r.keyedPassword);
    r.keyedCipher = Cipher20{};
}

void releaseCallState(ReaderState& r) {
    std::memset(r.password, 0, sizeof r.password);
    r.cipher = Cipher20{};
    if (r.archive.file) std::fclose(r.archive.file);
    r.archive = ByteSource{};
    if (!r.keepBuffers) releaseBuffers(r);
}

}  // namespace

uint32_t readPacked(ReaderState& r, uint8_t* destination, uint32_t count) {
    const uint32_t wanted = r.packedLeft < count ? uint32_t(r.packedLeft) : count;
    const uint32_t got = readSource(r.archive, destination, wanted);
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

ArchiveReader::ArchiveReader(Buffers buffers) : state_(new ReaderState{}) {
    state_->memberSizeLimit = uint32_t(kMaxMemberSize);
    state_->keepBuffers = buffers == Buffers::keepBetweenCalls;
}

ArchiveReader::~ArchiveReader() {
    releaseBuffers(*state_);
    delete state_;
}

ExtractFailure ArchiveReader::lastFailure() const { return state_->lastFailure; }

void ArchiveReader::setMemberSizeLimit(uint32_t bytes) {
    state_->memberSizeLimit = bytes < kMaxMemberSize ? bytes : uint32_t(kMaxMemberSize);
}

int ArchiveReader::extractMember(uint8_t** outData, uint32_t* outSize, const char* memberName,
                                 const ArchiveSource& source, const char* password) {
    assert(outData && outSize);
    ReaderState& r = *state_;
    beginCall(r, source);
    copyBounded(r.memberName, memberName);
    copyBounded(r.password, password);
    RAR_LOGF("Extracting >%s< from >%s< (password is >%s<)...", r.memberName, r.archivePath, r.password);

    const bool ok = walkArchive(r, source);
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

bool ArchiveReader::listMembers(const ArchiveSource& source, ArchiveMemberVisitor visit, void* context) {
    ReaderState& r = *state_;
    beginCall(r, source);
    bool ok = openArchive(r, source);
    while (ok) {
        const WalkResult found = findNextFileHeader(r);
        if (found != WalkResult::fileHeader) {
            ok = found == WalkResult::end;
            if (!ok) fail(r, ExtractFailure::subBlock);
            break;
        }
        visit(memberInfo(r), context);
        if (!seekSource(r.archive, r.nextBlockPos)) break;
    }
    releaseCallState(r);
    return ok;
}

bool ArchiveReader::extractAll(const ArchiveSource& source, const char* password, ArchiveMemberDataVisitor visit,
                               void* context) {
    ReaderState& r = *state_;
    beginCall(r, source);
    copyBounded(r.password, password);
    RAR_LOGF("Extracting every member of >%s<...", r.archivePath);
    const bool ok = walkAllMembers(r, source, visit, context);
    std::free(r.output);
    r.output = nullptr;
    releaseCallState(r);
    return ok;
}

ArchiveReader& defaultArchiveReader() {
    static ArchiveReader reader(ArchiveReader::Buffers::releaseAfterEachCall);
    return reader;
}

int extractArchiveMember(uint8_t** outData, uint32_t* outSize, const char* memberName, const char* archivePath,
                         const char* password) {
    return defaultArchiveReader().extractMember(outData, outSize, memberName, ArchiveSource::file(archivePath),
                                                password);
}

int extractArchiveMemberFromMemory(uint8_t** outData, uint32_t* outSize, const char* memberName, const uint8_t* archive,
                                   size_t archiveSize, const char* password) {
    return defaultArchiveReader().extractMember(outData, outSize, memberName,
                                                ArchiveSource::memory(archive, archiveSize), password);
}

bool listArchiveMembers(const char* archivePath, ArchiveMemberVisitor visit, void* context) {
    return defaultArchiveReader().listMembers(ArchiveSource::file(archivePath), visit, context);
}

ExtractFailure lastExtractFailure() { return defaultArchiveReader().lastFailure(); }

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
