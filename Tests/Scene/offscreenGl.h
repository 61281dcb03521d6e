// A hidden GL context for drawing tests (SDL's offscreen driver; Mesa's software
// renderer when there is no GPU). Tests skip when no context can be made.
//
// One context per test process, made current on first use and never torn down: the
// GL driver then stays loaded until exit, so the leak checker can still name it (and
// apply the system-library suppressions) when it reports the driver's own allocations.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

inline bool offscreenGlReady() {
    static const bool ready = [] {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_Window* window = SDL_CreateWindow("meadow test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        return window != nullptr && SDL_GL_CreateContext(window) != nullptr;
    }();
    return ready;
}

#define MEADOW_REQUIRE_GL()                                                                                            \
    if (!offscreenGlReady()) GTEST_SKIP() << "no offscreen GL context: " << SDL_GetError()
