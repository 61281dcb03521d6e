// What a capture does with a frame read back from OpenGL before it leaves the process:
// 8-bit RGBA or BGRA pixels, bottom row first, turned into the top-row-first pictures
// the encoder and the PNG files take. Pure functions of their inputs, any thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Shared/Types.h"

// The bytes of a width × height yuv420p picture: the Y plane, then Cb, then Cr, each
// chroma plane (width / 2) × (height / 2).
size_t yuv420Bytes(int width, int height);

// BT.601 in the limited range (Y 16..235, Cb and Cr 16..240 around 128), what H.264
// players assume of a stream that says nothing else; each chroma sample is the mean of
// its 2 × 2 block, rounded. `pixels`: width × height × 4 bytes, bottom row first;
// `planes`: yuv420Bytes(width, height), top row first. Width and height are even.
void convertToYuv420(const uint8_t* pixels, PixelOrder order, int width, int height, uint8_t* planes);

// 8-bit RGB, top row first (width × height × 3 bytes), from the same pixels.
void convertToRgb(const uint8_t* pixels, PixelOrder order, int width, int height, uint8_t* rgb);
