// The RAR 2.x archive reader: extracts members of a plain or solid archive (stored or
// compressed, optionally encrypted with the 2.0 cipher) into memory, from a file on disk
// or from an archive the caller already holds in memory.
//
// Thread use: an ArchiveReader serves one call at a time; separate readers may work on
// separate threads at once. The free functions (extractArchiveMember, listArchiveMembers,
// lastExtractFailure) use one default reader of the process and so are not reentrant.
//
// Debug log: when the environment variable MEADOW_RAR_LOG names a file, the first call of
// the process creates it with a banner and every message of every reader is appended to it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rar::detail {
struct ReaderState;
}

// Why a call failed (for tools that explain a failure).
enum class ExtractFailure : uint8_t {
    none,
    archiveMissing,  // the archive could not be opened
    notRarArchive,   // unknown or old-format marker, or a truncated main header
    outOfMemory,     // window or output buffer not allocated (also for absurd sizes)
    memberAbsent,    // no file header with that name before the end of the archive
    subBlock,        // the walk met a sub-block, which is not supported
    unknownMethod,   // UNP_VER outside 13..20
    crcMismatch,     // damaged data or a wrong password
};
const char* describeExtractFailure(ExtractFailure failure);  // one short English line

// Where an archive's bytes come from. A file is opened and closed by each call; a buffer
// is read in place (never copied or changed) and must stay valid for the call.
struct ArchiveSource {
    const char* path = nullptr;     // a disk path, when inMemory is false
    const uint8_t* data = nullptr;  // the archive's bytes, when inMemory is true
    size_t size = 0;
    bool inMemory = false;

    static ArchiveSource file(const char* path) { return {path, nullptr, 0, false}; }
    static ArchiveSource memory(const uint8_t* data, size_t size) { return {nullptr, data, size, true}; }
};

// One file header as the walk sees it.
struct ArchiveMemberInfo {
    const char* name;       // as stored (NUL-terminated, at most 259 bytes); valid during the visit only
    uint32_t unpackedSize;  // UNP_SIZE, bytes
    uint32_t packedSize;    // PACK_SIZE, bytes
    uint8_t method;         // METHOD: 0x30 stored, 0x31..0x35 compressed
    uint8_t version;        // UNP_VER: 13..20 for members this reader extracts
    bool solid;             // HEAD_FLAGS 0x0010: continues the previous member's decoder state
    bool encrypted;         // HEAD_FLAGS 0x0004
    bool directory;         // HEAD_FLAGS 0x00E0 all set: a folder entry, no data
    uint8_t hostOs;         // HOST_OS: 0 MS-DOS, 1 OS/2, 2 Windows, 3 Unix
    uint32_t dosTime;       // FTIME: DOS date (high 16 bits) and time (low 16 bits), local time
    uint32_t attributes;    // ATTR: DOS attributes (0x01 read-only, 0x10 folder), or a Unix mode
    uint32_t crc;           // FILE_CRC of the member's unpacked bytes
    uint64_t dataOffset;    // where the member's packed data starts in the archive, bytes
};
using ArchiveMemberVisitor = void (*)(const ArchiveMemberInfo& member, void* context);

// One member's outcome in extractAll: its bytes (valid during the visit only, owned by the
// reader) when failure is none; null and 0 otherwise. Return false to stop the walk.
using ArchiveMemberDataVisitor = bool (*)(const ArchiveMemberInfo& member, const uint8_t* data, uint32_t size,
                                          ExtractFailure failure, void* context);

// The reader's working record: the walk's position, the current header, the output buffer,
// the 1 MiB window and the decoder's tables, and the cipher keys of the last password.
class ArchiveReader {
public:
    enum class Buffers {
        keepBetweenCalls,      // window, tables and keys stay until the reader is destroyed
                               // (the next archive needs no new megabyte, the same password
                               // no new key set-up)
        releaseAfterEachCall,  // freed and cleared at the end of every call
    };
    explicit ArchiveReader(Buffers buffers = Buffers::keepBetweenCalls);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Extracts memberName (letters compared without regard to case; "/", "\" and "_" are
    // equivalent). password may be null or empty. Returns 1 on success: *outData is a
    // malloc'ed buffer the caller frees with free(), and *outSize the number of bytes in it.
    // Returns 0 on failure with *outData null, *outSize 0 and nothing left allocated.
    int extractMember(uint8_t** outData, uint32_t* outSize, const char* memberName, const ArchiveSource& source,
                      const char* password);

    // Calls visit for every file header in archive order. Returns false (after visiting
    // what could be read) when the archive is missing, not a RAR archive, or holds a sub-block.
    bool listMembers(const ArchiveSource& source, ArchiveMemberVisitor visit, void* context);

    // Decodes every member in archive order (each at most once, also in solid archives) and
    // hands each one's bytes or failure to visit; a failed member does not stop the walk.
    // Folder entries are visited with no data and no failure. Returns false when the walk
    // itself could not go on to the archive's end (missing, not RAR, sub-block, a member of
    // a solid archive whose successors cannot be decoded, or visit returned false).
    bool extractAll(const ArchiveSource& source, const char* password, ArchiveMemberDataVisitor visit, void* context);

    // Why the last call failed (for extractAll: the last member that failed, or the walk).
    ExtractFailure lastFailure() const;

    // Members whose unpacked size exceeds this many bytes are refused as outOfMemory and,
    // in a solid archive, not decoded either. Default and most: 1 GiB.
    void setMemberSizeLimit(uint32_t bytes);

private:
    rar::detail::ReaderState* state_;
};

// The process's default reader, used by the free functions below; it releases its buffers
// after each call.
ArchiveReader& defaultArchiveReader();

// extractMember of the default reader on the archive file at archivePath.
int extractArchiveMember(uint8_t** outData, uint32_t* outSize, const char* memberName, const char* archivePath,
                         const char* password);
// extractMember of the default reader on an archive held in memory (not copied).
int extractArchiveMemberFromMemory(uint8_t** outData, uint32_t* outSize, const char* memberName, const uint8_t* archive,
                                   size_t archiveSize, const char* password);
// listMembers of the default reader on the archive file at archivePath.
bool listArchiveMembers(const char* archivePath, ArchiveMemberVisitor visit, void* context);
// Why the default reader's last call failed.
ExtractFailure lastExtractFailure();
