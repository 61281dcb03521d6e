#include <array>
#include <cstdio>

#include "Files/Files.h"
#include "Textures/Texture.h"

void readRawTexels(const char* path, uint8_t* texels) {
    if (ArchiveStream* stream = openArchiveStream(path)) {
        readArchiveStream(texels, static_cast<int32_t>(kRawBytes), stream);
        closeArchiveStream(stream);
        return;
    }
    // A missing plain file leaves the texels black.
    if (std::FILE* file = std::fopen(path, "rb")) {
        const size_t ignoredBlocks = std::fread(texels, kRawBytes, 1, file);
        (void)ignoredBlocks;  // a short file reads in part and leaves the rest black
        std::fclose(file);
    }
}

void Texture::loadRaw(const char* path) {
    std::array<uint8_t, kRawBytes> texels{};
    readRawTexels(path, texels.data());
    uploadLuminance128(texels.data());
}
