// meadow-make-paint OUT.raw: writes the 128 x 128 luminance "paint" image.
#include <cstdio>

#include "paintTexture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: meadow-make-paint OUT.raw\n");
        return 2;
    }
    // The texels are written raw with no header, so the file holds only the bytes returned here.
    std::vector<uint8_t> texels = makePaintTexture();
    std::FILE* file = std::fopen(argv[1], "wb");
    // A failed open, a short write or a failed close each exit with 1, while wrong arguments exit
    // with 2.
    if (!file || std::fwrite(texels.data(), 1, texels.size(), file) != texels.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "meadow-make-paint: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
