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
