// The raw paint image read from the archive or a plain file.
#include <cstdio>

#include "Files/Files.h"
#include "Textures/Textures.h"

RawLoadFailure readRawTexels(const char* path, const ArchivePlaces& places, uint8_t* texels) {
    if (ArchiveStream* stream = openArchiveStream(path, places)) {
        // An extraction that failed leaves the stream without data: nothing is copied.
        const bool read = stream->data != nullptr;
        readArchiveStream(texels, static_cast<int32_t>(kRawBytes), stream);
        closeArchiveStream(stream);
        return read ? RawLoadFailure::none : RawLoadFailure::memberUnreadable;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return RawLoadFailure::fileMissing;
    const size_t ignoredBlocks = std::fread(texels, kRawBytes, 1, file);
    (void)ignoredBlocks;  // a short file reads in part and leaves the rest black
    std::fclose(file);
    return RawLoadFailure::none;
}

const char* describeRawLoadFailure(RawLoadFailure failure) {
    switch (failure) {
    case RawLoadFailure::none: return "no error";
    case RawLoadFailure::fileMissing: return "the file cannot be opened";
    case RawLoadFailure::memberUnreadable: return "missing or damaged in the archive";
    }
    return "unknown failure";
}
