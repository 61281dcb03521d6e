// Choosing a renderer by name and kind, and where the 4:3 picture sits in a drawable.
#include "Render/Renderer.h"

#include <cstring>

#include "Render/rendererBackends.h"

bool parseRendererKind(const char* name, RendererKind& kind) {
    if (std::strcmp(name, "fixed") == 0) {
        kind = RendererKind::fixed;
        return true;
    }
    if (std::strcmp(name, "gles2") == 0) {
        kind = RendererKind::gles2;
        return true;
    }
    return false;
}

std::unique_ptr<Renderer> makeRenderer(RendererKind kind) {
    return kind == RendererKind::gles2 ? makeGles2Renderer() : makeFixedRenderer();
}

PictureRect pictureIn(int drawableWidth, int drawableHeight) {
    // Width-limited when the drawable is wider than 4:3 (compared in whole numbers).
    PictureRect picture;
    if (int64_t{drawableWidth} * 3 >= int64_t{drawableHeight} * 4) {
        picture.height = drawableHeight;
        picture.width = static_cast<int>(int64_t{drawableHeight} * 4 / 3);
    } else {
        picture.width = drawableWidth;
        picture.height = static_cast<int>(int64_t{drawableWidth} * 3 / 4);
    }
    picture.x = (drawableWidth - picture.width) / 2;
    picture.y = (drawableHeight - picture.height) / 2;
    return picture;
}
