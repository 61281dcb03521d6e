// The Win32 backend of the window: class "vane/GL", a WGL context on the window's own
// device context. Fullscreen is a borderless window over the whole monitor at its own
// resolution, or with the mode switch the display switched to 800 × 600.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <GL/gl.h>

#include <cstdlib>

#include "Platform/GLWindow.h"

namespace {

constexpr char kClassName[] = "vane/GL";
constexpr char kTitle[] = "- meadow -";

// Swallowing these keeps the screen saver and monitor power-down away while the show runs.
constexpr WPARAM kScreenSaveCommand = 0xF140;    // SC_SCREENSAVE
constexpr WPARAM kMonitorPowerCommand = 0xF170;  // SC_MONITORPOWER

// Registered with atexit: the display gets its own mode back (and the cursor shows again)
// after the window is gone.
void restoreDisplayMode() {
    ChangeDisplaySettingsA(nullptr, 0);
    ShowCursor(TRUE);
}

// Real pixels on scaled (high-DPI) screens instead of a blurry stretched 96-dpi picture:
// per-monitor awareness where Windows 10 offers it, system awareness before that.
void declareDpiAwareness() {
    const HMODULE user32 = GetModuleHandleA("user32.dll");
    using SetContext = BOOL(WINAPI*)(HANDLE);
    const auto setContext = user32 != nullptr
        ? reinterpret_cast<SetContext>(reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
        : nullptr;
    const HANDLE perMonitorV2 =
        reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (setContext == nullptr || !setContext(perMonitorV2)) SetProcessDPIAware();
}

// Adaptive vsync (WGL_EXT_swap_control_tear takes -1) where the driver has it, else plain.
void swapWithVsync() {
    using SwapInterval = BOOL(WINAPI*)(int);
    const auto swapInterval =
        reinterpret_cast<SwapInterval>(reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT")));
    if (swapInterval != nullptr && !swapInterval(-1)) swapInterval(1);
}

// A window with a caption and frame that its user may resize.
constexpr DWORD kWindowedStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
    WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

HWND asWindow(void* handle) { return static_cast<HWND>(handle); }
HDC asDeviceContext(void* handle) { return static_cast<HDC>(handle); }
HGLRC asGlContext(void* handle) { return static_cast<HGLRC>(handle); }

}  // namespace

class Win32WindowEvents {
public:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // Messages sent while the window is being created arrive before the object is
        // attached; they only go to the default procedure.
        auto* self = reinterpret_cast<GLWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        switch (message) {
        case WM_CLOSE:
            // Not passed on, so the window is not destroyed under the show; the show ends
            // as if Escape had been pressed.
            if (self != nullptr) self->closeRequested = true;
            PostQuitMessage(0);
            return 0;
        case WM_KEYDOWN:
            if (self != nullptr) self->lastKey = static_cast<int32_t>(wParam);
            break;
        case WM_SYSKEYDOWN:
            // Alt+Enter is the show's (fullscreen); every other Alt chord stays the system's.
            // Bit 30 of lParam: the key was already down (a repeat).
            if (wParam == VK_RETURN) {
                if (self != nullptr && (lParam & (1 << 30)) == 0) self->lastKey = GLWindow::keyAltEnter;
                return 0;
            }
            break;
        case WM_SYSCHAR:
            if (wParam == '\r') return 0;  // no beep for the Alt+Enter taken above
            break;
        case WM_SYSCOMMAND:
            if (wParam == kScreenSaveCommand || wParam == kMonitorPowerCommand) return 0;
            break;
        default: break;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }
};

bool GLWindow::create() {
    release();
    static const bool dpiDeclared = (declareDpiAwareness(), true);
    (void)dpiDeclared;

    // The module handle stays null: the class and the window belong to the program itself.
    const HINSTANCE instance = nullptr;
    WNDCLASSA windowClass{};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = Win32WindowEvents::windowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    if (RegisterClassA(&windowClass) == 0) return false;
    classRegistered = true;

    PIXELFORMATDESCRIPTOR descriptor{};
    descriptor.nSize = sizeof descriptor;
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = static_cast<BYTE>(colorBits);
    descriptor.cDepthBits = static_cast<BYTE>(depthBits);
    descriptor.cStencilBits = static_cast<BYTE>(stencilBits);
    descriptor.iLayerType = PFD_MAIN_PLANE;

    if (fullscreen && modeSwitch) {
        static const bool restoreRegistered = std::atexit(restoreDisplayMode) == 0;
        (void)restoreRegistered;
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
        mode.dmBitsPerPel = static_cast<DWORD>(colorBits);
        mode.dmPelsWidth = static_cast<DWORD>(width);
        mode.dmPelsHeight = static_cast<DWORD>(height);
        if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL)
            fullscreen = false;  // go on in a window, silently
        else
            ShowCursor(FALSE);
    }
    // Fullscreen without the mode switch: the primary monitor's whole area, as it is.
    RECT monitorArea{0, 0, width, height};
    if (fullscreen && !modeSwitch) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (GetMonitorInfoA(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
            monitorArea = monitor.rcMonitor;
            ShowCursor(FALSE);
        } else {
            fullscreen = false;
        }
    }

    const DWORD style = !fullscreen ? kWindowedStyle
        : modeSwitch                ? WS_POPUP | WS_MAXIMIZE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
                                    : WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    const DWORD extendedStyle = WS_EX_APPWINDOW;
    // The caption and frame come on top of the drawable, so that it opens at the full
    // 800 × 600 the show was laid out for.
    RECT outer = fullscreen && !modeSwitch ? monitorArea : RECT{0, 0, width, height};
    if (!fullscreen) AdjustWindowRectEx(&outer, style, FALSE, extendedStyle);
    const int left = fullscreen && !modeSwitch ? outer.left : 0;
    const int top = fullscreen && !modeSwitch ? outer.top : 0;
    const HWND window = CreateWindowExA(extendedStyle, kClassName, kTitle, style, left, top, outer.right - outer.left,
                                        outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return false;
    windowHandle = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    const HDC deviceContextHandle = GetDC(window);
    if (deviceContextHandle == nullptr) return false;
    deviceContext = deviceContextHandle;

    const int format = ChoosePixelFormat(deviceContextHandle, &descriptor);
    if (format <= 0 || !SetPixelFormat(deviceContextHandle, format, &descriptor)) return false;
    PIXELFORMATDESCRIPTOR granted{};
    if (DescribePixelFormat(deviceContextHandle, format, sizeof granted, &granted) != 0)
        grantedDepthBits = granted.cDepthBits;

    if (!SetWindowPos(window, HWND_TOP, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOCOPYBITS | SWP_NOOWNERZORDER |
                          SWP_NOSENDCHANGING))
        return false;

    const HGLRC context = wglCreateContext(deviceContextHandle);
    if (context == nullptr) return false;
    glContext = context;
    if (!wglMakeCurrent(deviceContextHandle, context)) return false;
    // WGL's plain context is the driver's newest compatibility profile: it meets the needs
    // or nothing here does.
    if (!contextMeetsNeeds(reinterpret_cast<const char*>(glGetString(GL_VERSION)), contextNeeds)) return false;
    if (vsync) swapWithVsync();

    pumpMessages();
    return true;
}

void GLWindow::release() {
    // A chain: each step only when the one before worked, the first failure ends it.
    if (windowHandle != nullptr || deviceContext != nullptr || glContext != nullptr) {
        if (!wglMakeCurrent(nullptr, nullptr)) return;
        if (glContext != nullptr) {
            if (!wglDeleteContext(asGlContext(glContext))) return;
            glContext = nullptr;
        }
        if (deviceContext != nullptr) {
            if (!ReleaseDC(asWindow(windowHandle), asDeviceContext(deviceContext))) return;
            deviceContext = nullptr;
        }
        if (windowHandle != nullptr) {
            if (!DestroyWindow(asWindow(windowHandle))) return;
            windowHandle = nullptr;
        }
    }
    // Also after a create that failed before it had a window, so the next create can
    // register the class again.
    if (classRegistered && UnregisterClassA(kClassName, nullptr)) classRegistered = false;
}

void GLWindow::pumpMessages() {
    if (windowHandle == nullptr) return;
    MSG message;
    while (PeekMessageA(&message, asWindow(windowHandle), 0, 0, PM_REMOVE) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void GLWindow::waitMessages(int32_t milliseconds) {
    if (windowHandle == nullptr) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(milliseconds), QS_ALLINPUT);
    pumpMessages();
}

void GLWindow::toggleFullscreen() {
    const HWND window = asWindow(windowHandle);
    if (window == nullptr) return;
    if (!fullscreen) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        RECT area{};
        if (!GetWindowRect(window, &area) ||
            !GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
            return;
        windowedArea[0] = area.left;
        windowedArea[1] = area.top;
        windowedArea[2] = area.right;
        windowedArea[3] = area.bottom;
        const RECT& full = monitor.rcMonitor;
        SetWindowLongPtrA(window, GWL_STYLE,
                          static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
        SetWindowPos(window, HWND_TOP, full.left, full.top, full.right - full.left, full.bottom - full.top,
                     SWP_FRAMECHANGED | SWP_SHOWWINDOW | SWP_NOOWNERZORDER);
        ShowCursor(FALSE);
        fullscreen = true;
        return;
    }
    if (modeSwitch) ChangeDisplaySettingsA(nullptr, 0);  // back to the desktop's own mode
    RECT area{windowedArea[0], windowedArea[1], windowedArea[2], windowedArea[3]};
    if (area.right <= area.left || area.bottom <= area.top) {
        // Opened fullscreen: a window of the size asked for, at the top left.
        area = RECT{0, 0, width, height};
        AdjustWindowRectEx(&area, kWindowedStyle, FALSE, WS_EX_APPWINDOW);
        OffsetRect(&area, -area.left, -area.top);
    }
    SetWindowLongPtrA(window, GWL_STYLE, static_cast<LONG_PTR>(kWindowedStyle | WS_VISIBLE));
    SetWindowPos(window, HWND_NOTOPMOST, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_FRAMECHANGED | SWP_SHOWWINDOW | SWP_NOOWNERZORDER);
    ShowCursor(TRUE);
    fullscreen = false;
}

int32_t GLWindow::drawableWidth() const {
    RECT client{};
    if (windowHandle == nullptr || !GetClientRect(asWindow(windowHandle), &client)) return width;
    return static_cast<int32_t>(client.right - client.left);
}

int32_t GLWindow::drawableHeight() const {
    RECT client{};
    if (windowHandle == nullptr || !GetClientRect(asWindow(windowHandle), &client)) return height;
    return static_cast<int32_t>(client.bottom - client.top);
}

bool GLWindow::swapBuffers() {
    return deviceContext != nullptr && SwapBuffers(asDeviceContext(deviceContext)) != FALSE;
}
