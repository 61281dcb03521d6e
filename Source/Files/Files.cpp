// Virtual paths into archives: the member extracted whole and read as a stream, and the
// two file-operation sets (archive streams, plain files) the loaders choose between.
#include "Files/Files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Rar/rarReader.h"

namespace {

constexpr size_t kPathBufferSize = 1024;

void* openArchiveHandle(const char* path, const void* places) {
    return openArchiveStream(path, *static_cast<const ArchivePlaces*>(places));
}
void closeArchiveHandle(void* handle) { closeArchiveStream(static_cast<ArchiveStream*>(handle)); }
int32_t readArchiveHandle(void* destination, int32_t length, void* handle) {
    return readArchiveStream(destination, length, static_cast<ArchiveStream*>(handle));
}
int32_t seekArchiveHandle(void* handle, int32_t offset, int32_t whence) {
    seekArchiveStream(static_cast<ArchiveStream*>(handle), offset, whence);
    return 0;
}
int32_t tellArchiveHandle(void* handle) { return tellArchiveStream(static_cast<ArchiveStream*>(handle)); }

void* openPlainFile(const char* path, const void*) { return std::fopen(path, "rb"); }
void closePlainFile(void* handle) {
    if (handle) std::fclose(static_cast<FILE*>(handle));
}
int32_t readPlainFile(void* destination, int32_t length, void* handle) {
    if (length <= 0) return 0;
    return int32_t(std::fread(destination, 1, size_t(length), static_cast<FILE*>(handle)));
}
int32_t seekPlainFile(void* handle, int32_t offset, int32_t whence) {
    // The set passes whence as a small signed integer.
    return std::fseek(static_cast<FILE*>(handle), offset, int8_t(whence)) == 0 ? 0 : -1;
}
int32_t tellPlainFile(void* handle) { return int32_t(std::ftell(static_cast<FILE*>(handle))); }

}  // namespace

FileOps archiveFileOps(const ArchivePlaces& places) {
    return {openArchiveHandle, closeArchiveHandle, readArchiveHandle, seekArchiveHandle, tellArchiveHandle, &places};
}
const FileOps plainFileOps = {openPlainFile, closePlainFile, readPlainFile, seekPlainFile, tellPlainFile};

void ArchivePlaces::place(const char* archiveName, const char* file) {
    std::erase_if(placed, [&](const auto& entry) { return entry.first == archiveName; });
    if (file && *file) placed.emplace_back(archiveName, file);
}

const char* ArchivePlaces::fileFor(const char* archiveName) const {
    for (const auto& [name, file] : placed)
        if (name == archiveName) return file.c_str();
    return archiveName;
}

int32_t findSubstring(const char* text, const char* pattern) {
    const char* found = std::strstr(text, pattern);
    return found ? int32_t(found - text) : -1;
}

ArchiveStream* openArchiveStream(const char* path, const ArchivePlaces& places) {
    if (!path || findSubstring(path, ".rar://") < 0) return nullptr;
    const int32_t split = findSubstring(path, "://");
    char archiveName[kPathBufferSize];
    char innerName[kPathBufferSize];
    std::snprintf(archiveName, sizeof archiveName, "%.*s", int(split), path);
    std::snprintf(innerName, sizeof innerName, "%s", path + split + 3);

    auto* stream = static_cast<ArchiveStream*>(std::malloc(sizeof(ArchiveStream)));
    if (!stream) return nullptr;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // A failed extraction leaves data null and size 0: the stream is simply empty.
    extractArchiveMember(&data, &size, innerName, places.fileFor(archiveName), kDataArchivePassword);
    // Members beyond 2 GiB cannot be described by the stream's signed size.
    if (size > uint32_t(INT32_MAX)) {
        std::free(data);
        data = nullptr;
        size = 0;
    }
    stream->size = int32_t(size);
    stream->position = 0;
    stream->data = data;
    return stream;
}

void closeArchiveStream(ArchiveStream* stream) {
    if (!stream) return;
    // Nobody touches data after closing, so the extracted buffer goes with the handle.
    std::free(stream->data);
    std::free(stream);
}

int32_t readArchiveStream(void* destination, int32_t length, ArchiveStream* stream) {
    if (!stream) return -1;
    if (length <= 0) return 0;
    // 64-bit so that position + length cannot overflow.
    if (int64_t(stream->position) + length >= stream->size) length = stream->size - stream->position;
    if (length <= 0) return 0;
    std::memcpy(destination, stream->data + stream->position, size_t(length));
    stream->position += length;
    return length;
}

void seekArchiveStream(ArchiveStream* stream, int32_t offset, int32_t whence) {
    if (!stream) return;
    int64_t position = stream->position;
    switch (whence) {
    case 0: position = offset; break;
    case 1: position += offset; break;
    case 2: position = int64_t(stream->size) + offset; break;
    default: return;
    }
    if (position > stream->size) position = stream->size;
    // A negative position would make the next read copy from before the buffer.
    if (position < 0) position = 0;
    stream->position = int32_t(position);
}

int32_t tellArchiveStream(ArchiveStream* stream) { return stream ? stream->position : 0; }
