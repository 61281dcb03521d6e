// The "paint" image projected onto the show's models: 128 x 128 bytes of luminance,
// row after row, no header. Light brush strokes (mostly 170..255) that tile seamlessly,
// so that the modulated surfaces look hand-painted without getting darker.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr int kPaintSize = 128;

std::vector<uint8_t> makePaintTexture();
