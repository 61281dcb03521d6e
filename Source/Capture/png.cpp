// PNG files of captured frames, through libpng.
#include <png.h>

#include <cstdio>

#include "Capture/Capture.h"

// True only when the file opened, every row was written, and fclose succeeded.
bool writePng(const std::string& path, const uint8_t* rgb, int width, int height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool written = false;
    // setjmp returns 0 on the first pass. A libpng error jumps back here with a nonzero value,
    // which skips the writing and leaves written false.
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        // Frames are many and mostly flat colour: fast compression, one cheap filter.
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_write_info(png, info);
        // Rows go top first, each width × 3 bytes.
        for (int y = 0; y < height; ++y) png_write_row(png, rgb + static_cast<size_t>(y) * width * 3);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    // The file is closed on every path once it has been opened. A failing close, such as an
    // unflushed write, also yields false.
    return std::fclose(file) == 0 && written;
}
