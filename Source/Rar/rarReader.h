// The RAR 2.x archive reader: extracts one named member of a plain or solid archive
// (stored or compressed, optionally encrypted with the 2.0 cipher) into memory.
//
// Thread use: not reentrant. One extraction (or listing) at a time in the whole process;
// the reader keeps process-wide state for the duration of a call and releases it at the end.
//
// Debug log: when the environment variable MEADOW_RAR_LOG names a file, the first call of
// the process creates it with a banner and every message of the reader is appended to it.
#pragma once

#include <cstdint>

// Extracts memberName (letters compared without regard to case; "/", "\" and "_" are
// equivalent) from the archive at archivePath. password may be null or empty.
// Returns 1 on success: *outData is a malloc'ed buffer the caller frees with free(), and
// *outSize the number of bytes in it. Returns 0 on failure with *outData null, *outSize 0
// and nothing left allocated.
int extractArchiveMember(uint8_t** outData, uint32_t* outSize, const char* memberName, const char* archivePath,
                         const char* password);

// Why the last call of this process failed (for tools that explain a failure).
enum class ExtractFailure : uint8_t {
    none,
    archiveMissing,     // the archive could not be opened
    notRarArchive,      // unknown or old-format marker, or a truncated main header
    outOfMemory,        // window or output buffer not allocated (also for absurd sizes)
    memberAbsent,       // no file header with that name before the end of the archive
    subBlock,           // the walk met a sub-block, which is not supported
    unknownMethod,      // UNP_VER outside 13..20
    crcMismatch,        // damaged data or a wrong password
};
ExtractFailure lastExtractFailure();
const char* describeExtractFailure(ExtractFailure failure);  // one short English line

// One file header as the walk sees it.
struct ArchiveMemberInfo {
    const char* name;       // as stored (NUL-terminated, at most 259 bytes); valid during the visit only
    uint32_t unpackedSize;  // UNP_SIZE, bytes
    uint32_t packedSize;    // PACK_SIZE, bytes
    uint8_t method;         // METHOD: 0x30 stored, 0x31..0x35 compressed
    uint8_t version;        // UNP_VER: 13..20 for members this reader extracts
    bool solid;             // HEAD_FLAGS 0x0010: continues the previous member's decoder state
    bool encrypted;         // HEAD_FLAGS 0x0004
};
using ArchiveMemberVisitor = void (*)(const ArchiveMemberInfo& member, void* context);

// Calls visit for every file header in archive order. Returns false (after visiting what
// could be read) when the archive is missing, not a RAR archive, or holds a sub-block.
bool listArchiveMembers(const char* archivePath, ArchiveMemberVisitor visit, void* context);
