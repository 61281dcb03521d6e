// What a drawing backend needs of the OpenGL context, stated before the window is made:
// the window asks for a context that has it (GLWindow::setContextNeeds) and refuses one
// that does not. Plain data, so that the platform layer knows nothing of the renderers.
#pragma once
#include <cstdint>

struct GLContextNeeds {
    enum class Api : uint8_t {
        // Desktop OpenGL with the fixed-function calls: a compatibility profile.
        desktopCompatibility,
        // The OpenGL ES calls of the version: an ES context (the web page's WebGL), or on
        // the desktop a compatibility context of the desktop version that carries them
        // (2.0 for ES 2.0), where captures also find framebuffer and pixel-buffer objects.
        es,
    };
    Api api = Api::desktopCompatibility;
    int32_t majorVersion = 1;  // the lowest version that will do
    int32_t minorVersion = 1;
};

// The desktop OpenGL version that meets `needs` in a compatibility profile, as
// major * 10 + minor (ES 2.0: desktop 2.0; later ES versions: 4.3, ES 3.0's superset).
int32_t desktopVersionFor(const GLContextNeeds& needs);

// Whether a context reporting `versionString` (glGetString(GL_VERSION): "4.5 (Compatibility
// Profile) Mesa ..." or "OpenGL ES 2.0 ...") meets `needs`. A null or unreadable string
// does not.
bool contextMeetsNeeds(const char* versionString, const GLContextNeeds& needs);
