// The show's two images: the soft particle spot, computed, and the raw greyscale "paint",
// read from the archive. No OpenGL here: the show hands both to its Renderer
// (createAlphaTexture, createLuminanceTexture).
//
// Pure functions, callable from any thread; readRawTexels reads files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class ArchivePlaces;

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

// Alpha of spot texel (row, column), 0..15 each: zero on the border, else a Gaussian
// (sigma 3.2) peaking at row 8, column 8 with 0.6233473.
float gaussianSpotTexel(int row, int column);

// Every texel of the spot, row after row.
std::array<float, kSpotSize * kSpotSize> gaussianSpotImage();

// Reads up to kRawBytes of an archive member ("Data.rar://...", the archive read where
// `places` puts it) or of a plain file into
// texels, which the caller has zeroed; the rest stays as it was (a short file is read:
// none; one that cannot be opened or extracted gives the reason). The show reads its paint
// image with this before the window exists and uploads it later.
RawLoadFailure readRawTexels(const char* path, const ArchivePlaces& places, uint8_t* texels);
