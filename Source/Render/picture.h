// Where the 4:3 picture sits in a drawable of any size, and how the show's pixel sizes
// (given for a 600-pixel-high picture) scale with it. Pure arithmetic.
#pragma once

struct PictureRect {
    int x = 0, y = 0;           // lower-left corner in the drawable, pixels (GL's origin)
    int width = 0, height = 0;  // pixels
};

// The largest 4:3 rectangle centred in the drawable: bars left and right (pillarbox) or
// above and below (letterbox) take the rest. 800 x 600 gives (0, 0, 800, 600).
PictureRect pictureIn(int drawableWidth, int drawableHeight);

// Pixel sizes of the 600-row picture scaled to `picture`: 1 at 800 x 600.
inline float pixelScale(const PictureRect& picture) { return static_cast<float>(picture.height) / 600.0f; }
