// Small RGB images for the documentation pictures (contact sheet, spectrogram): PNG in
// and out through libpng, rectangles, box-filter shrinking and a built-in bitmap font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top row first, 3 bytes a pixel

    RgbImage() = default;
    RgbImage(int w, int h, uint32_t colour = 0);
    uint8_t* at(int x, int y) { return &rgb[(size_t(y) * width + x) * 3]; }
    void set(int x, int y, uint32_t colour);  // 0xRRGGBB; ignored outside the image
    void fill(int x, int y, int w, int h, uint32_t colour);
    void paste(const RgbImage& other, int x, int y);
    // Shrinks by a whole factor, averaging each factor x factor block.
    RgbImage shrunk(int factor) const;
};

bool readPng(const std::string& path, RgbImage& image);  // any 8-bit PNG, as RGB
bool writePng(const std::string& path, const RgbImage& image);

// Draws text in a 5 x 7 pixel font scaled by `scale` (digits, a few letters, ". : - s"),
// with a one-pixel dark outline so it reads on any picture. Returns the width drawn.
int drawText(RgbImage& image, int x, int y, const std::string& text, int scale, uint32_t colour);
