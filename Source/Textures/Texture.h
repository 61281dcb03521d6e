// OpenGL textures of the show: the soft particle spot and the raw greyscale "paint".
// Texture draws through the fixed pipeline into the current context (the web build leaves
// it out); the show itself hands the images to its Renderer.
//
// Main thread, with the GL context current for everything but construction and the
// pure texel helpers. One texture object per Texture; the destructor deletes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int kSpotSize = 16;            // texels per side of the spot
inline constexpr int kRawSize = 128;            // texels per side of a raw image
inline constexpr size_t kRawBytes = 128 * 128;  // one byte of luminance per texel

// Why a raw image could not be read. Whatever is missing is black in any case.
enum class RawLoadFailure : uint8_t {
    none,
    fileMissing,       // a plain path whose file cannot be opened
    memberUnreadable,  // an archive path whose archive or member is missing or damaged
};
const char* describeRawLoadFailure(RawLoadFailure failure);  // one short English phrase

class Texture {
public:
    Texture() = default;
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Enables 2D texturing and binds with trilinear mipmapped filtering, repeat wrapping
    // and modulation. Texturing stays enabled; the caller restores it.
    void bind();

    // A 16 x 16 alpha Gaussian, full mipmap chain. Leaves the texture bound.
    void createGaussianSpot();
    // 128 x 128 bytes of luminance from an archive member or a plain file; whatever is
    // missing (short or absent file) is black. Leaves the texture bound. A short file is
    // read (none); one that cannot be opened or extracted gives the reason.
    RawLoadFailure loadRaw(const char* path);
    // 128 x 128 luminance texels, row after row.
    void uploadLuminance128(const uint8_t* texels);

    uint32_t getName() const { return name; }

private:
    uint32_t name = 0;  // OpenGL texture name; 0 until created
};

// Alpha of spot texel (row, column), 0..15 each: zero on the border, else a Gaussian
// (sigma 3.2) peaking at row 8, column 8 with 0.6233473.
float gaussianSpotTexel(int row, int column);

// Every texel of the spot, row after row.
std::array<float, kSpotSize * kSpotSize> gaussianSpotImage();

// Reads up to kRawBytes of an archive member ("Data.rar://...") or of a plain file into
// texels, which the caller has zeroed; the rest stays as it was. No OpenGL: the show reads
// its paint image with this before the window exists and uploads it later.
RawLoadFailure readRawTexels(const char* path, uint8_t* texels);
