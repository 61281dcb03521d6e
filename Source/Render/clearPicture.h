// The frame's start, shared by both backends: the calls are in OpenGL ES 2.0 and in
// desktop OpenGL 1.1 alike. Main thread, with the context current.
#pragma once
#include "Render/picture.h"
#include "Shared/Types.h"

// The whole drawable cleared black (only when `picture` leaves bars), then `picture`
// cleared to `sky` with its depth and stencil; the viewport left on `picture`, the
// scissor test off and depth writes on.
void clearPicture(const PictureRect& picture, int drawableWidth, int drawableHeight, const ColorRGBA& sky);
