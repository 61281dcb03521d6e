// What the window does the same way over every window system: its settings, clearing and
// the key it hands out. The backends (GLWindowSdl.cpp, GLWindowWin32.cpp) do the rest.
#include "Platform/GLWindow.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

GLWindow::GLWindow() = default;

// The destructor calls release(), so a window and context still open go with the object.
GLWindow::~GLWindow() { release(); }

void GLWindow::setClearColor(const ColorRGBA& color) { clearColor = color; }
void GLWindow::setColorBits(int32_t bits) { colorBits = bits; }
void GLWindow::setDepthBits(int32_t bits) { depthBits = bits; }
void GLWindow::setFullscreen(bool wanted) { fullscreen = wanted; }
void GLWindow::setModeSwitch(bool wanted) { modeSwitch = wanted; }
void GLWindow::setVsync(bool wanted) { vsync = wanted; }
void GLWindow::setWindowSize(int32_t pixelsWide, int32_t pixelsHigh) {
    width = pixelsWide;
    height = pixelsHigh;
}
void GLWindow::setContextNeeds(const GLContextNeeds& needs) { contextNeeds = needs; }

int32_t desktopVersionFor(const GLContextNeeds& needs) {
    // Versions are compared as major * 10 + minor, so desktop 1.1 gives 11 and is returned
    // unchanged.
    const int32_t asked = needs.majorVersion * 10 + needs.minorVersion;
    if (needs.api == GLContextNeeds::Api::desktopCompatibility) return asked;
    // ES needs map to a desktop version: ES 2.0 or lower gives 20, and ES 3.1 gives 43.
    return needs.majorVersion <= 2 ? 20 : 43;
}

bool contextMeetsNeeds(const char* versionString, const GLContextNeeds& needs) {
    if (versionString == nullptr) return false;
    const char* esPrefix = "OpenGL ES ";
    // The ES prefix is skipped so that both forms parse as "%d.%d". A string not starting with two
    // numbers fails.
    const bool es = std::strncmp(versionString, esPrefix, std::strlen(esPrefix)) == 0;
    int major = 0, minor = 0;
    if (std::sscanf(es ? versionString + std::strlen(esPrefix) : versionString, "%d.%d", &major, &minor) != 2)
        return false;
    const int32_t granted = major * 10 + minor;
    // An ES context meets only ES needs. For example, "OpenGL ES 3.0" gives 30 ≥ 20 and meets ES
    // 2.0.
    if (es) return needs.api == GLContextNeeds::Api::es && granted >= needs.majorVersion * 10 + needs.minorVersion;
    // A desktop "4.5 (Compatibility Profile)" gives 45 ≥ 43, so it meets ES 3.x needs.
    return granted >= desktopVersionFor(needs);
}

void GLWindow::clear() {
    glClearColor(clearColor.r, clearColor.g, clearColor.b, clearColor.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

int32_t GLWindow::takeKey() {
    // Once closeRequested is set, every call returns keyEscape, whatever key was pressed.
    const int32_t key = closeRequested ? keyEscape : lastKey;
    // Cleared so that each key-down is reported at most once.
    lastKey = -1;
    return key;
}
