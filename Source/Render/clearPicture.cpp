// The frame's start shared by both backends: black bars, then the picture's sky and depth.
#include "Render/clearPicture.h"

#include <GL/gl.h>

void clearPicture(const PictureRect& picture, int drawableWidth, int drawableHeight, const ColorRGBA& sky) {
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    if (picture.width != drawableWidth || picture.height != drawableHeight) {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(picture.x, picture.y, picture.width, picture.height);
    }
    glViewport(picture.x, picture.y, picture.width, picture.height);
    glClearColor(sky.r, sky.g, sky.b, sky.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}
