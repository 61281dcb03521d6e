// The SDL2 backend of the window (Linux and the web page): the window, its GL context,
// fullscreen, and SDL's events turned into the keys and quit request the show reads.
#include "Platform/GLWindow.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cstdlib>
#include <initializer_list>

namespace {

// Windows virtual-key codes where the show looks at them: Escape, Space, Home, the
// arrows, and letters/digits as their upper-case ASCII code. Other keys keep SDL's code,
// which is stable, except the few printable ones that would read as a key the show takes.
int32_t virtualKeyFromSdl(SDL_Keycode key) {
    switch (key) {
    case SDLK_ESCAPE: return GLWindow::keyEscape;
    case SDLK_HOME: return GLWindow::keyHome;
    case SDLK_LEFT: return GLWindow::keyLeft;
    case SDLK_RIGHT: return GLWindow::keyRight;
    case SDLK_DOLLAR:
    case SDLK_PERCENT:
    case SDLK_AMPERSAND:
    case SDLK_QUOTE: return -1;  // SDL's codes of these are the virtual keys of Home to Right
    default: break;
    }
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<int32_t>(key - SDLK_a + 'A');
    return static_cast<int32_t>(key);  // digits, space, return... already match
}

bool isAltEnter(const SDL_Keysym& key) {
    return (key.mod & KMOD_ALT) != 0 && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER);
}

// Alt chords and F10 belong to the window system (menus, window commands), as Windows
// sends them as system keys rather than key presses: Alt+Escape must not end the show.
bool isPlainKey(const SDL_Keysym& key) { return (key.mod & KMOD_ALT) == 0 && key.sym != SDLK_F10; }

[[maybe_unused]] bool haveDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

bool GLWindow::openWindowAndContext(int32_t depth, bool wantFullscreen) {
    const int channelBits = colorBits > 16 ? 8 : 5;
    SDL_GL_ResetAttributes();
#if defined(__EMSCRIPTEN__)
    // The page's canvas has WebGL's ES contexts only (ES 2.0 is WebGL 1).
    if (contextNeeds.api != GLContextNeeds::Api::es) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, contextNeeds.majorVersion);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, contextNeeds.minorVersion);
#else
    // Both kinds of needs are met by a desktop compatibility context (see GLContextNeeds.h).
    const int32_t version = desktopVersionFor(contextNeeds);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, version / 10);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, version % 10);
#endif
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channelBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, colorBits > 16 ? 8 : 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channelBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencilBits);

    // The drawable in real pixels on high-DPI screens; the user may resize the window.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (!wantFullscreen)
        flags |= SDL_WINDOW_RESIZABLE;
    else if (modeSwitch)
        flags |= SDL_WINDOW_FULLSCREEN;
    else
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;  // borderless, the desktop's own resolution
    // A desktop-fullscreen window is made at the desktop's size from the start: made at
    // 800 x 600 and grown, its GL drawable can keep the old size for the first frames.
    int openWidth = width, openHeight = height;
    SDL_DisplayMode desktop{};
    if (wantFullscreen && !modeSwitch && SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        openWidth = desktop.w;
        openHeight = desktop.h;
    }
    window =
        SDL_CreateWindow("- meadow -", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, openWidth, openHeight, flags);
    if (window == nullptr) return false;
    if (wantFullscreen && modeSwitch) {
        SDL_DisplayMode wanted{};
        wanted.w = width;
        wanted.h = height;
        SDL_DisplayMode closest{};
        const int display = SDL_GetWindowDisplayIndex(window);
        if (display < 0 || SDL_GetClosestDisplayMode(display, &wanted, &closest) == nullptr || closest.w != width ||
            closest.h != height || SDL_SetWindowDisplayMode(window, &closest) != 0) {
            SDL_DestroyWindow(window);
            window = nullptr;
            return false;
        }
    }
    if (wantFullscreen) SDL_ShowCursor(SDL_DISABLE);
    glContext = SDL_GL_CreateContext(window);
    if (glContext == nullptr || SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(glContext)) != 0 ||
        !contextMeetsNeeds(reinterpret_cast<const char*>(glGetString(GL_VERSION)), contextNeeds)) {
        if (glContext != nullptr) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(glContext));
        glContext = nullptr;
        SDL_DestroyWindow(window);
        window = nullptr;
        if (wantFullscreen) SDL_ShowCursor(SDL_ENABLE);
        return false;
    }
    grantedDepthBits = depth;
    // Adaptive vsync where the driver has it (a late frame is shown at once rather than a
    // whole refresh later), else plain vsync; without either the swap just does not wait.
    if (vsync && SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
    return true;
}

bool GLWindow::openWithDepthFallback(bool wantFullscreen) {
    // Not every driver offers a 32-bit depth buffer; take the deepest one it does.
    if (openWindowAndContext(depthBits, wantFullscreen)) return true;
    for (int32_t depth : {24, 16})
        if (depth < depthBits && openWindowAndContext(depth, wantFullscreen)) return true;
    return false;
}

bool GLWindow::create() {
    release();
#if !defined(__EMSCRIPTEN__)  // the page's canvas is always there
    if (!haveDisplay()) setenv("SDL_VIDEODRIVER", "offscreen", 0);
#endif
    // The video system and the GL driver, once started, stay until the process ends:
    // a window can be reopened cheaply, and the driver (with its run-time compiled
    // code) stays mapped, so leak reports can still name it.
    static const bool videoReady = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    if (!videoReady) return false;

    if (fullscreen && !openWithDepthFallback(true))
        fullscreen = false;  // the mode was refused: go on in a window, silently
    if (window == nullptr && !openWithDepthFallback(false)) return false;

    SDL_DisableScreenSaver();
    pumpMessages();
    return true;
}

void GLWindow::release() {
    if (glContext != nullptr) {
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(glContext));
        glContext = nullptr;
    }
    if (window != nullptr) {
        SDL_DestroyWindow(window);
        window = nullptr;
        if (fullscreen) SDL_ShowCursor(SDL_ENABLE);
    }
}

namespace {

void takeEvent(const SDL_Event& event, int32_t& lastKey, bool& closeRequested) {
    if (event.type == SDL_KEYDOWN && isAltEnter(event.key.keysym)) {
        if (event.key.repeat == 0) lastKey = GLWindow::keyAltEnter;
    } else if (event.type == SDL_KEYDOWN && isPlainKey(event.key.keysym)) {
        if (const int32_t key = virtualKeyFromSdl(event.key.keysym.sym); key >= 0) lastKey = key;
    } else if (event.type == SDL_QUIT ||
               (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        closeRequested = true;
    }
}

}  // namespace

void GLWindow::pumpMessages() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) takeEvent(event, lastKey, closeRequested);
}

void GLWindow::waitMessages(int32_t milliseconds) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, milliseconds) != 0) takeEvent(event, lastKey, closeRequested);
    pumpMessages();
}

void GLWindow::toggleFullscreen() {
    if (window == nullptr) return;
    const bool wanted = !fullscreen;
    if (SDL_SetWindowFullscreen(window, wanted ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return;
    fullscreen = wanted;
    SDL_ShowCursor(wanted ? SDL_DISABLE : SDL_ENABLE);
}

int32_t GLWindow::drawableWidth() const {
    int w = width, h = height;
    if (window != nullptr) SDL_GL_GetDrawableSize(window, &w, &h);
    return w;
}

int32_t GLWindow::drawableHeight() const {
    int w = width, h = height;
    if (window != nullptr) SDL_GL_GetDrawableSize(window, &w, &h);
    return h;
}

bool GLWindow::swapBuffers() {
    if (window == nullptr) return false;
    SDL_GL_SwapWindow(window);
    return true;
}
