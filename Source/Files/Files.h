// Virtual files: "Archive.rar://Member/name" paths opened as in-memory streams over the
// extracted member, and two interchangeable five-operation file sets (archive / plain).
//
// Thread use: main thread only; extraction is not reentrant (see Rar/rarReader.h).
// State: none of its own; where archives lie is a record the caller holds and passes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// An extracted archive member in memory. Loaders read `data`/`size` directly.
struct ArchiveStream {
    int32_t size;      // bytes in data; 0 when extraction failed
    int32_t position;  // read position, 0..size
    uint8_t* data;     // exactly size bytes, not NUL-terminated; null when extraction failed
};

// The five file operations, in this order. The handle is opaque to the user of a set.
using FileOpenFn = void* (*)(const char* path, const void* context);  // null on failure
using FileCloseFn = void (*)(void* handle);
using FileReadFn = int32_t (*)(void* destination, int32_t length, void* handle);  // bytes copied
using FileSeekFn = int32_t (*)(void* handle, int32_t offset, int32_t whence);     // whence 0/1/2 = SET/CUR/END
using FileTellFn = int32_t (*)(void* handle);

struct FileOps {
    FileOpenFn open;
    FileCloseFn close;
    FileReadFn read;
    FileSeekFn seek;
    FileTellFn tell;
    const void* context = nullptr;  // handed to open; the set's own, outlives its use
};

// The data archive's password, passed with every extraction.
inline constexpr const char* kDataArchivePassword = "wQ4eL8";

// Where the archives virtual paths name are read from: a plain value held by whoever loads
// (the show's host, a tool, a test) and passed to the loaders. "Data.rar://m" reads the
// file Data.rar of the working folder until place("Data.rar", "/usr/share/games/meadow/
// Data.rar") names another file for it; the working folder, where relative output paths
// land, stays where it was. Names compare exactly; a null or empty file restores the
// working folder's. The strings are copied.
class ArchivePlaces {
public:
    void place(const char* archiveName, const char* file);
    // The file read for the name: the one placed, or the name itself in the working folder.
    const char* fileFor(const char* archiveName) const;

private:
    std::vector<std::pair<std::string, std::string>> placed;  // (name in virtual paths, file)
};

// Archive members: open extracts anew on every call (no cache), from the file `places`
// gives for the path's archive. Null only when the path holds no ".rar://"; a failed
// extraction gives an empty stream (size 0, data null). The caller owns the handle until
// closeArchiveStream, which also releases `data`.
ArchiveStream* openArchiveStream(const char* path, const ArchivePlaces& places);
void closeArchiveStream(ArchiveStream* stream);                                       // null ignored
int32_t readArchiveStream(void* destination, int32_t length, ArchiveStream* stream);  // -1 for null
void seekArchiveStream(ArchiveStream* stream, int32_t offset, int32_t whence);        // clamped to 0..size
int32_t tellArchiveStream(ArchiveStream* stream);

// Over ArchiveStream handles, opened through `places`, which must outlive the set's use.
FileOps archiveFileOps(const ArchivePlaces& places);
extern const FileOps plainFileOps;  // over the C runtime's FILE*, opened "rb"

// Index of the first occurrence of pattern in text, or -1.
int32_t findSubstring(const char* text, const char* pattern);
