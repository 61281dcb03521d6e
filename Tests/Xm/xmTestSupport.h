// Test support for the XM subsystem: an in-memory file-operations set (so tests and the
// fuzzer do not depend on the archive or plain-file sets), an owning song pointer and
// little-endian patch helpers for written modules.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Xm/Xm.h"

namespace memory_file {

struct Handle {
    const std::vector<uint8_t>* bytes;
    int32_t position;
};

inline std::map<std::string, std::vector<uint8_t>>& files() {
    static std::map<std::string, std::vector<uint8_t>> registry;
    return registry;
}

inline int& openHandles() {
    static int count = 0;
    return count;
}

inline void* open(const char* path, const void*) {
    auto found = files().find(path);
    if (found == files().end()) return nullptr;
    ++openHandles();
    return new Handle{&found->second, 0};
}

inline void close(void* handle) {
    --openHandles();
    delete static_cast<Handle*>(handle);
}

inline int32_t read(void* destination, int32_t length, void* handle) {
    Handle* h = static_cast<Handle*>(handle);
    const int32_t size = int32_t(h->bytes->size());
    if (length < 0) return 0;
    if (length > size - h->position) length = size - h->position;
    if (length > 0) std::memcpy(destination, h->bytes->data() + h->position, size_t(length));
    h->position += length;
    return length;
}

// Like the archive streams: the position is kept within 0..size.
inline int32_t seek(void* handle, int32_t offset, int32_t whence) {
    Handle* h = static_cast<Handle*>(handle);
    const int64_t size = int64_t(h->bytes->size());
    int64_t position = h->position;
    if (whence == 0)
        position = offset;
    else if (whence == 1)
        position += offset;
    else if (whence == 2)
        position = size + offset;
    else
        return -1;
    if (position < 0) position = 0;
    if (position > size) position = size;
    h->position = int32_t(position);
    return 0;
}

inline int32_t tell(void* handle) { return static_cast<Handle*>(handle)->position; }

inline FileOps ops() { return FileOps{open, close, read, seek, tell}; }

// Loads bytes as a module through loadSong and the in-memory set.
inline Song* load(const std::vector<uint8_t>& bytes, XmLoadReport* report = nullptr) {
    files()["memory.xm"] = bytes;
    return loadSong(ops(), "memory.xm", report);
}

}  // namespace memory_file

struct SongDeleter {
    void operator()(Song* song) const { freeSong(song); }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

// loadSong over bytes, owned.
inline SongPtr loadXmBytes(const std::vector<uint8_t>& bytes, XmLoadReport* report = nullptr) {
    return SongPtr(memory_file::load(bytes, report));
}

inline void put16(std::vector<uint8_t>& bytes, size_t at, uint16_t v) {
    for (int i = 0; i < 2; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline uint32_t le32At(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
        uint32_t(bytes[at + 3]) << 24;
}
