// The Win32 backends under a real Windows API (Wine in CI): the window's message rules,
// the clock and the wave-out device. The outline-font tests run here as well, against the
// font mapper's outlines from GetGlyphOutline.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Clock.h"
#include "Sound/audioDevice.h"
#include "Tests/Platform/glTestContext.h"

namespace {

// Looks up the test window by class name and title. A null result means no such window exists,
// which lets the tests check both creation and release.
HWND showWindow() { return FindWindowA("vane/GL", "- meadow -"); }

}  // namespace

using Win32WindowTest = GLTest;

// Uses the fixture's `window`. The client rectangle excludes the caption, so 800 by 600 here means
// the drawable itself. The GL viewport must match it, and at least 16 depth bits must have been
// granted.
TEST_F(Win32WindowTest, TheDrawableIsExactly800By600UnderTheCaption) {
    const HWND handle = showWindow();
    ASSERT_NE(handle, nullptr) << "no window of class \"vane/GL\" titled \"- meadow -\"";
    RECT client{};
    ASSERT_TRUE(GetClientRect(handle, &client));
    EXPECT_EQ(client.right - client.left, 800);
    EXPECT_EQ(client.bottom - client.top, 600);
    EXPECT_NE(GetWindowLongA(handle, GWL_STYLE) & WS_CAPTION, 0);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 600);
    EXPECT_GE(window.depthBitsGranted(), 16);
}

// SendMessageA runs the window procedure before it returns, so each takeKey call sees the message
// just sent. The pending key is a single slot: -1 when empty, cleared by reading it, and
// overwritten by each newer WM_KEYDOWN.
TEST_F(Win32WindowTest, OnlyKeyDownsReachTakeKeyAndTheLatestWins) {
    const HWND handle = showWindow();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(window.takeKey(), -1);
    SendMessageA(handle, WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(window.takeKey(), 'A');
    EXPECT_EQ(window.takeKey(), -1) << "a key is taken once";

    SendMessageA(handle, WM_KEYDOWN, VK_ESCAPE, 0);
    SendMessageA(handle, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(window.takeKey(), VK_SPACE) << "the Escape before it is lost";

    // Key-ups, character messages and system key-downs all leave the slot empty, even for Escape.
    for (const UINT ignored : {UINT(WM_KEYUP), UINT(WM_CHAR), UINT(WM_SYSKEYDOWN)})
        SendMessageA(handle, ignored, VK_ESCAPE, 0);
    EXPECT_EQ(window.takeKey(), -1);
}

// WM_CLOSE is answered with 0 and does not destroy the window. It is turned into a pending Escape
// instead.
TEST_F(Win32WindowTest, ACloseRequestKeepsTheWindowAndEndsTheShowLikeEscape) {
    const HWND handle = showWindow();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(SendMessageA(handle, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsWindow(handle));
    EXPECT_EQ(window.takeKey(), GLWindow::keyEscape);
    // Drains the thread's queue so that a posted quit message cannot reach the tests that follow.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) > 0) {
    }  // the quit message
}

// The window procedure returns 0 for these system commands, so the window is never hidden by them.
TEST_F(Win32WindowTest, ScreenSaverAndMonitorPowerCommandsAreSwallowed) {
    const HWND handle = showWindow();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(SendMessageA(handle, WM_SYSCOMMAND, 0xF140, 0), 0);  // SC_SCREENSAVE
    EXPECT_EQ(SendMessageA(handle, WM_SYSCOMMAND, 0xF170, 2), 0);  // SC_MONITORPOWER, off
    EXPECT_TRUE(IsWindowVisible(handle));
}

// A release before any create and a second release in a row must both be harmless. A later create
// must succeed again and leave a WGL context current.
TEST(Win32Window, ReleaseRemovesTheWindowAndCreateWorksAgain) {
    GLWindow window;
    window.release();  // nothing made yet
    if (!window.create()) GTEST_SKIP() << "no OpenGL context can be created here";
    ASSERT_NE(showWindow(), nullptr);
    window.release();
    EXPECT_EQ(showWindow(), nullptr);
    window.release();
    ASSERT_TRUE(window.create()) << "the window class was not given back";
    EXPECT_NE(wglGetCurrentContext(), nullptr);
}

// When a display mode switch is asked for, fullscreen and a caption must never coexist. Either the
// switch is granted and the window has no caption, or it falls back to a captioned window. In both
// cases the client area stays 800 by 600.
TEST(Win32Window, TheModeSwitchIsEitherGrantedWithoutCaptionOrFallsBackToACaptionedWindow) {
    GLWindow window;
    window.setColorBits(32);
    window.setDepthBits(32);
    window.setFullscreen(true);
    window.setModeSwitch(true);
    if (!window.create()) GTEST_SKIP() << "no OpenGL context can be created here";
    const HWND handle = showWindow();
    ASSERT_NE(handle, nullptr);
    const bool captioned = (GetWindowLongA(handle, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
    EXPECT_NE(captioned, window.isFullscreen());
    RECT client{};
    ASSERT_TRUE(GetClientRect(handle, &client));
    EXPECT_EQ(client.right - client.left, 800);
    EXPECT_EQ(client.bottom - client.top, 600);
}

// Without a mode switch, fullscreen keeps the desktop resolution reported by GetSystemMetrics.
// Both the client rectangle and the window's drawable size must equal it.
TEST(Win32Window, FullscreenCoversThePrimaryMonitorAtItsOwnResolution) {
    GLWindow window;
    window.setColorBits(32);
    window.setFullscreen(true);
    if (!window.create()) GTEST_SKIP() << "no OpenGL context can be created here";
    const HWND handle = showWindow();
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(window.isFullscreen());
    EXPECT_NE(GetWindowLongA(handle, GWL_STYLE) & WS_CAPTION, WS_CAPTION);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    RECT client{};
    ASSERT_TRUE(GetClientRect(handle, &client));
    EXPECT_EQ(client.right - client.left, screenWidth);
    EXPECT_EQ(client.bottom - client.top, screenHeight);
    EXPECT_EQ(window.drawableWidth(), screenWidth);
    EXPECT_EQ(window.drawableHeight(), screenHeight);
}

// The 40 ms lower bound leaves room for timer granularity around Sleep(50), and the 2000 ms upper
// bound allows for slow hosts. secondsNow must agree with millisecondsNow divided by 1000 to
// within 50 ms.
TEST(Win32Clock, SecondsFollowTheMultimediaTimer) {
    const uint64_t before = millisecondsNow();
    Sleep(50);
    const uint64_t after = millisecondsNow();
    EXPECT_GE(after - before, 40u);
    EXPECT_LT(after - before, 2000u);
    const double seconds = secondsNow();
    EXPECT_NEAR(seconds, static_cast<double>(millisecondsNow()) * 0.001, 0.05);
}

// Skips when no output device opens. The whole vector is handed over as one looping buffer, with
// its length given in bytes.
TEST(Win32WaveOut, TheLoopingRingAdvancesAndStopsOnReset) {
    const std::unique_ptr<AudioDevice> device = openSystemAudioDevice(44100);
    if (!device) GTEST_SKIP() << "no wave-out device here";
    std::vector<int16_t> ring(8840 * 2);  // a tenth of a second of silence, looping
    device->startLooping(ring.data(), static_cast<uint32_t>(ring.size() * sizeof(int16_t)));
    Sleep(300);
    // After 300 ms of playback, some bytes must have been consumed. The count must be a multiple
    // of 4, which is one frame of two 16-bit samples, and reset must return it to zero.
    const uint64_t played = device->playedBytes();
    EXPECT_GT(played, 0u);
    EXPECT_EQ(played % 4, 0u);
    device->reset();
    EXPECT_EQ(device->playedBytes(), 0u);
}
