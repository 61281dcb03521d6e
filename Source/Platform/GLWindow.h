// The show's one window with its OpenGL context (double-buffered RGBA, of the kind the
// drawing backend states in its context needs), its event pump and the last key pressed. Main thread only: the thread that calls
// create() owns the context and must make every later call.
//
// Two backends fill this one contract:
// - Windows: a Win32 window of class "vane/GL" with a WGL context. The process declares
//   itself DPI-aware per monitor, so the drawable is in real pixels.
// - elsewhere: SDL2, with high-DPI drawables. Without a display (neither DISPLAY nor
//   WAYLAND_DISPLAY set) the window is created on SDL's offscreen video driver, rendered
//   by Mesa's software rasteriser through EGL: the same drawing code runs, the frames are
//   never shown.
// The window opens at 800 × 600 and may be resized by its user. Fullscreen
// is a borderless window covering the screen at the desktop's own resolution; with the
// mode switch it is instead the display switched to 800 × 600, restored at exit. The
// drawable's size is always asked of the window system: callers draw to whatever it is.
#pragma once
#include <cstdint>

#include "Platform/GLContextNeeds.h"
#include "Shared/Types.h"

#if !defined(_WIN32)
struct SDL_Window;
#endif

class GLWindow {
public:
    GLWindow();
    ~GLWindow();  // release()

    GLWindow(const GLWindow&) = delete;
    GLWindow& operator=(const GLWindow&) = delete;

    // Settings take effect at the next create() (the clear colour at the next clear()).
    void setClearColor(const ColorRGBA& color);
    void setColorBits(int32_t bits);
    void setDepthBits(int32_t bits);
    void setFullscreen(bool wanted);
    // With fullscreen: switch the display to 800 × 600 instead of covering the desktop.
    void setModeSwitch(bool wanted);
    // The window's size before fullscreen, in pixels (default 800 × 600).
    void setWindowSize(int32_t pixelsWide, int32_t pixelsHigh);
    // Swap in step with the display (adaptive where the driver offers it): for the show,
    // not for captures, which draw as fast as they can.
    void setVsync(bool wanted);
    // The context the drawing backend needs (default: desktop OpenGL 1.1 with the
    // fixed-function calls). create() fails when the system has no such context.
    void setContextNeeds(const GLContextNeeds& needs);

    // Opens the window (800 × 600, "- meadow -", or fullscreen), makes the context current
    // and pumps the events once. When the requested depth bits are refused, a shallower
    // depth buffer is taken. A refused fullscreen (or mode switch) silently falls back to
    // a window and clears `fullscreen`. False when no window or context can be had;
    // release() undoes whatever was made.
    bool create();
    void release();

    // Drains every pending event without waiting. Key-downs land in lastKey, except Alt
    // chords and F10, which belong to the window system (Windows sends them as system
    // keys), so Alt+Escape does not end the show; the one Alt chord taken is Alt+Enter
    // (keyAltEnter). A close request from the window system makes every later takeKey()
    // return keyEscape.
    void pumpMessages();
    // Sleeps until an event arrives or `milliseconds` pass, then drains the events as
    // pumpMessages does: for a paused show, which then uses next to no processor time.
    void waitMessages(int32_t milliseconds);
    // Between fullscreen (borderless over the whole desktop) and the window it came from,
    // while the window is open; the context and everything in it stay. No display mode
    // is switched here.
    void toggleFullscreen();
    void clear();
    bool swapBuffers();

    // The latest key-down since the previous call (Windows' virtual-key codes on every
    // system: keyEscape and the others below; letters and digits as their upper-case
    // ASCII code), or -1 when none. Taking it clears it.
    int32_t takeKey();

    bool isFullscreen() const { return fullscreen; }
    // The drawable's size now, in pixels (the window's size on a high-DPI screen may be
    // given in other units); the window's requested size before create().
    int32_t drawableWidth() const;
    int32_t drawableHeight() const;
    int32_t depthBitsGranted() const { return grantedDepthBits; }

    static constexpr int32_t keyEscape = 0x1B;
    static constexpr int32_t keySpace = 0x20;
    static constexpr int32_t keyHome = 0x24;
    static constexpr int32_t keyLeft = 0x25;
    static constexpr int32_t keyRight = 0x27;
    static constexpr int32_t keyAltEnter = 0x10D;  // beyond the virtual keys: Enter with Alt held

private:
#if defined(_WIN32)
    friend class Win32WindowEvents;  // the window procedure stores keys and close requests
#else
    bool openWithDepthFallback(bool wantFullscreen);
    bool openWindowAndContext(int32_t depth, bool wantFullscreen);
#endif

    ColorRGBA clearColor{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t width = 800;   // pixels
    int32_t height = 600;  // pixels
    int32_t stencilBits = 0;
    int32_t depthBits = 16;
    int32_t colorBits = 16;  // 16 asks for 5-6-5, anything above for 8 bits per channel
    bool fullscreen = false;
    bool modeSwitch = false;
    bool vsync = false;
    GLContextNeeds contextNeeds;
#if defined(_WIN32)
    // HWND, HDC, HGLRC: opaque here so that callers need no system headers.
    void* windowHandle = nullptr;
    void* deviceContext = nullptr;
    void* glContext = nullptr;
    bool classRegistered = false;
    long windowedArea[4] = {0, 0, 0, 0};  // left, top, right, bottom before toggleFullscreen
#else
    SDL_Window* window = nullptr;
    void* glContext = nullptr;  // SDL_GLContext
#endif
    bool closeRequested = false;
    int32_t grantedDepthBits = 0;
    int32_t lastKey = -1;
};
