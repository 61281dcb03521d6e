// Texture objects of the fixed pipeline (the web build has none; the show hands its
// images to the Renderer).
#include "Textures/Texture.h"

#include <array>

#include "Render/fixedPipeline.h"

Texture::~Texture() { fixedDeleteTexture(name); }

void Texture::bind() { fixedBindTexture(name); }

void Texture::createGaussianSpot() {
    const std::array<float, kSpotSize* kSpotSize> texels = gaussianSpotImage();
    name = fixedCreateAlphaTexture(kSpotSize, texels.data());
}

void Texture::uploadLuminance128(const uint8_t* texels) { name = fixedCreateLuminanceTexture(kRawSize, texels); }

RawLoadFailure Texture::loadRaw(const char* path) {
    std::array<uint8_t, kRawBytes> texels{};
    const RawLoadFailure failure = readRawTexels(path, texels.data());
    uploadLuminance128(texels.data());
    return failure;
}
