// meadow-make-music OUT.xm: composes "laubwald" and writes it as an XM module.
#include <cstdio>

#include "laubwald.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: meadow-make-music OUT.xm\n");
        return 2;
    }
    if (!writeXmFile(composeLaubwald(), argv[1])) {
        std::fprintf(stderr, "meadow-make-music: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
