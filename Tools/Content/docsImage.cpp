// RGB images for the documentation pictures: drawing, shrinking, lettering, PNG in and out.
#include "docsImage.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// Allocates w × h × 3 bytes, with the product taken in size_t so a large image does not overflow
// int, then paints every pixel with the colour.
RgbImage::RgbImage(int w, int h, uint32_t colour) : width(w), height(h), rgb(size_t(w) * h * 3) {
    fill(0, 0, w, h, colour);
}

void RgbImage::set(int x, int y, uint32_t colour) {
    // Clipping here lets fill, paste's callers and drawText draw shapes that hang off any edge
    // without checking bounds themselves.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = at(x, y);
    // Unpacks 0xRRGGBB into byte order R, G, B; for example 0x336699 stores 0x33, 0x66, 0x99.
    p[0] = uint8_t(colour >> 16);
    p[1] = uint8_t(colour >> 8);
    p[2] = uint8_t(colour);
}

void RgbImage::fill(int x, int y, int w, int h, uint32_t colour) {
    // Goes pixel by pixel through set, so the rectangle is clipped to the image; a zero or
    // negative w or h draws nothing.
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) set(i, j, colour);
}

void RgbImage::paste(const RgbImage& other, int x, int y) {
    for (int j = 0; j < other.height; ++j)
        for (int i = 0; i < other.width; ++i) {
            // Source pixels landing outside this image are skipped, so x and y may be negative or
            // past the far edge.
            if (x + i < 0 || y + j < 0 || x + i >= width || y + j >= height) continue;
            std::memcpy(at(x + i, y + j), &other.rgb[(size_t(j) * other.width + i) * 3], 3);
        }
}

RgbImage RgbImage::shrunk(int factor) const {
    // Integer division drops leftover edge pixels: 1001 × 600 by 4 gives 250 × 150, and the last
    // source column is ignored. A factor of 0 divides by zero.
    RgbImage small(width / factor, height / factor);
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int j = 0; j < factor; ++j)
                    for (int i = 0; i < factor; ++i)
                        sum += rgb[(size_t(y * factor + j) * width + x * factor + i) * 3 + c];
                // The average truncates: with factor 2 and samples 10, 10, 11, 11, the sum is 42,
                // and 42 / 4 stores 10.
                small.at(x, y)[c] = uint8_t(sum / (factor * factor));
            }
    return small;
}

bool readPng(const std::string& path, RgbImage& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // Requesting RGB makes libpng convert grey, palette and alpha sources into three bytes a
    // pixel.
    png.format = PNG_FORMAT_RGB;
    // The image is sized before reading so the buffer matches; stride 0 tells libpng the rows are
    // tightly packed, as in rgb.
    image = RgbImage(int(png.width), int(png.height));
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return true;
}

bool writePng(const std::string& path, const RgbImage& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGB;
    // libpng returns non-zero on success; stride 0 again means packed rows.
    return png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}

namespace {

// 5 x 7 glyphs, one byte a row, bit 4 = leftmost pixel.
struct Glyph {
    char c;
    uint8_t rows[7];
};
const Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}}, {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'z', {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {' ', {0, 0, 0, 0, 0, 0, 0}},
};

// Characters missing from the table give nullptr; drawText leaves their cell blank but still
// advances.
const Glyph* glyphOf(char c) {
    for (const Glyph& glyph : kGlyphs)
        if (glyph.c == c) return &glyph;
    return nullptr;
}

}  // namespace

int drawText(RgbImage& image, int x, int y, const std::string& text, int scale, uint32_t colour) {
    // One font pixel becomes a scale × scale block, offset from the text origin x, y.
    auto plot = [&](int px, int py, uint32_t c) {
        for (int j = 0; j < scale; ++j)
            for (int i = 0; i < scale; ++i) image.set(x + px * scale + i, y + py * scale + j, c);
    };
    // Pass 0 paints a dark 3 × 3 neighbourhood around every lit pixel. Pass 1 then paints the
    // letters over it, so the dark shows only as a rim.
    for (int pass = 0; pass < 2; ++pass) {  // outline first, then the letters
        int pen = 0;
        for (char c : text) {
            const Glyph* glyph = glyphOf(c);
            if (glyph) {
                for (int row = 0; row < 7; ++row)
                    for (int column = 0; column < 5; ++column) {
                        if (!(glyph->rows[row] & (0x10 >> column))) continue;
                        if (pass == 1) {
                            plot(pen + column, row, colour);
                            continue;
                        }
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx) plot(pen + column + dx, row + dy, 0x101010);
                    }
            }
            // Six columns a character: five for the glyph, one gap.
            pen += 6;
        }
        // Returns after the second pass: for "12" at scale 2, pen is 12, so 24 pixels, counting
        // the trailing gap but not the outline.
        if (pass == 1) return pen * scale;
    }
    return 0;
}
