// Choosing a renderer by name and kind, the context each kind needs, and where the 4:3
// picture sits in a drawable.
#include "Render/Renderer.h"

#include <cassert>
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

// Every switch on the kind names every kind and has no default, so that the compiler
// points at each of them when a kind is added.
GLContextNeeds rendererContextNeeds(RendererKind kind) {
    switch (kind) {
    case RendererKind::fixed: return {GLContextNeeds::Api::desktopCompatibility, 1, 1};
    case RendererKind::gles2: return {GLContextNeeds::Api::es, 2, 0};
    }
    assert(false && "a renderer kind without its context needs");
    return {};
}

std::unique_ptr<Renderer> makeRenderer(RendererKind kind) {
    switch (kind) {
    case RendererKind::fixed: return makeFixedRenderer();
    case RendererKind::gles2: return makeGles2Renderer();
    }
    assert(false && "a renderer kind without its backend");
    return nullptr;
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
