#include "Textures/Texture.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <array>

namespace {

// The two creators differ only in the image they hand over.
void createMipmapped(uint32_t& name, GLint internalFormat, int size, GLenum format, GLenum type,
                     const void* texels) {
    glEnable(GL_TEXTURE_2D);
    GLuint created = 0;
    glGenTextures(1, &created);
    name = created;
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, size, size, format, type, texels);
    glDisable(GL_TEXTURE_2D);
}

}  // namespace

Texture::~Texture() {
    const GLuint names[1] = {name};
    glDeleteTextures(1, names);
}

void Texture::bind() {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void Texture::createGaussianSpot() {
    std::array<float, kSpotSize * kSpotSize> texels{};
    for (int row = 0; row < kSpotSize; ++row) {
        for (int column = 0; column < kSpotSize; ++column) {
            texels[static_cast<size_t>(row * kSpotSize + column)] = gaussianSpotTexel(row, column);
        }
    }
    createMipmapped(name, GL_ALPHA, kSpotSize, GL_ALPHA, GL_FLOAT, texels.data());
}

void Texture::uploadLuminance128(const uint8_t* texels) {
    createMipmapped(name, 1, kRawSize, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels);
}
