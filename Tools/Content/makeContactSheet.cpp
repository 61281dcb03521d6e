// meadow-contact-sheet OUT.png DIR FPS TIME...: the captured frames (DIR/frame_%05d.png,
// frame k showing demo time k / FPS) at the given times, shrunk to a quarter and laid out
// five to a row, each with its time written in.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "docsImage.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: meadow-contact-sheet OUT.png DIR FPS TIME...\n");
        return 2;
    }
    const double fps = std::atof(argv[3]);
    const int columns = 5, gap = 6, shrink = 4;
    std::vector<RgbImage> thumbnails;
    std::vector<std::string> labels;
    for (int i = 4; i < argc; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05ld.png", std::lround(std::atof(argv[i]) * fps));
        RgbImage frame;
        if (!readPng(argv[2] + std::string(name), frame)) {
            std::fprintf(stderr, "meadow-contact-sheet: cannot read %s%s\n", argv[2], name);
            return 1;
        }
        thumbnails.push_back(frame.shrunk(shrink));
        labels.push_back(std::string(argv[i]) + "s");
    }
    const int cellWidth = thumbnails[0].width, cellHeight = thumbnails[0].height;
    const int rows = (int(thumbnails.size()) + columns - 1) / columns;
    RgbImage sheet(columns * (cellWidth + gap) + gap, rows * (cellHeight + gap) + gap, 0x202020);
    for (size_t i = 0; i < thumbnails.size(); ++i) {
        int x = gap + int(i % columns) * (cellWidth + gap), y = gap + int(i / columns) * (cellHeight + gap);
        sheet.paste(thumbnails[i], x, y);
        drawText(sheet, x + 6, y + cellHeight - 22, labels[i], 2, 0xFFFFFF);
    }
    if (!writePng(argv[1], sheet)) {
        std::fprintf(stderr, "meadow-contact-sheet: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
