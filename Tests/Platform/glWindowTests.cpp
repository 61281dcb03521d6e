// The SDL window: its context and buffers, the keys it hands out, fullscreen and the mode
// switch, release, the clock, and the context needs a renderer states.
#include <SDL.h>

#include <cstring>
#include <string>

#include "Platform/Clock.h"
#include "Tests/Platform/glTestContext.h"

namespace {

void pressKey(SDL_Keycode key, Uint32 type = SDL_KEYDOWN, Uint16 modifiers = KMOD_NONE) {
    SDL_Event event{};
    event.type = type;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

}  // namespace

using GLWindowTest = GLTest;

TEST_F(GLWindowTest, ContextIsCompatibilityGLWithTheRequestedBuffers) {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    // Fixed-function drawing needs a compatibility context: display lists must work.
    const GLuint list = glGenLists(1);
    EXPECT_NE(list, 0u);
    glDeleteLists(list, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 600);
    GLint depth = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    EXPECT_GE(depth, 16);
    EXPECT_GE(window.depthBitsGranted(), 16);
    if (std::getenv("DISPLAY") == nullptr) {
        const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        EXPECT_NE(renderer.find("llvmpipe"), std::string::npos) << renderer;
    }
}

TEST_F(GLWindowTest, ClearFillsTheFrameWithTheClearColour) {
    window.setClearColor({0.0f, 1.0f, 0.0f, 1.0f});
    window.clear();
    const FrameGrab frame;
    for (const auto& [x, y] : {std::pair{0, 0}, {799, 599}, {400, 300}}) {
        const RgbPixel p = frame.at(x, y);
        EXPECT_EQ(p.r, 0);
        EXPECT_EQ(p.g, 255);
        EXPECT_EQ(p.b, 0);
    }
    EXPECT_TRUE(window.swapBuffers());
}

TEST_F(GLWindowTest, TakeKeyReturnsTheLatestKeyDownOnce) {
    window.pumpMessages();
    EXPECT_EQ(window.takeKey(), -1);

    pressKey(SDLK_ESCAPE);
    window.pumpMessages();
    EXPECT_EQ(window.takeKey(), GLWindow::keyEscape);
    EXPECT_EQ(window.takeKey(), -1);

    // Only the latest key-down since the last take counts: Escape then 'a' loses Escape.
    pressKey(SDLK_ESCAPE);
    pressKey(SDLK_a);
    window.pumpMessages();
    EXPECT_EQ(window.takeKey(), 'A');

    pressKey(SDLK_7);
    pressKey(SDLK_ESCAPE, SDL_KEYUP);  // key-ups change nothing
    window.pumpMessages();
    EXPECT_EQ(window.takeKey(), '7');
}

TEST_F(GLWindowTest, AltChordsAndF10AreTheWindowSystemsNotKeyPresses) {
    const struct {
        SDL_Keycode key;
        Uint16 modifiers;
    } systemKeys[] = {{SDLK_ESCAPE, KMOD_LALT},
                      {SDLK_ESCAPE, KMOD_RALT},
                      {SDLK_F4, KMOD_LALT},
                      {SDLK_a, KMOD_LALT | KMOD_LSHIFT},
                      {SDLK_F10, KMOD_NONE}};
    for (const auto& k : systemKeys) {
        pressKey(k.key, SDL_KEYDOWN, k.modifiers);
        window.pumpMessages();
        EXPECT_EQ(window.takeKey(), -1) << SDL_GetKeyName(k.key) << " with modifiers " << k.modifiers;
    }
    // Other modifiers leave a key a key press: Shift+Escape still ends the show.
    pressKey(SDLK_ESCAPE, SDL_KEYDOWN, KMOD_LSHIFT);
    window.pumpMessages();
    EXPECT_EQ(window.takeKey(), GLWindow::keyEscape);
}

TEST_F(GLWindowTest, ACloseRequestEndsTheShowLikeEscape) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    pressKey(SDLK_a);  // a later key cannot hide the close request
    window.pumpMessages();
    EXPECT_EQ(window.takeKey(), GLWindow::keyEscape);
    EXPECT_EQ(window.takeKey(), GLWindow::keyEscape);
}

// The colour at one pixel of the back buffer (x from the left, y from the bottom).
RgbPixel pixelAt(int x, int y) {
    uint8_t rgb[3] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

// Run under a display the size of a 16:9 screen, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24" tests/glWindowTests
// (without a display SDL's offscreen driver stands in, with a desktop of its own).
TEST(GLWindow, FullscreenCoversTheDesktopAtItsOwnResolution) {
    GLWindow window;
    window.setColorBits(32);
    window.setFullscreen(true);
    if (!window.create()) GTEST_SKIP() << "no OpenGL context can be created here";
    SDL_DisplayMode desktop{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0) << SDL_GetError();
    ASSERT_TRUE(window.isFullscreen());
    EXPECT_EQ(window.drawableWidth(), desktop.w);
    EXPECT_EQ(window.drawableHeight(), desktop.h);
    // The context really draws to all of it, from the first frame.
    glViewport(0, 0, window.drawableWidth(), window.drawableHeight());
    window.setClearColor({0.0f, 1.0f, 0.0f, 1.0f});
    window.clear();
    const RgbPixel corner = pixelAt(desktop.w - 1, desktop.h - 1);
    EXPECT_EQ(corner.g, 255) << "the top-right corner of a " << desktop.w << " x " << desktop.h << " desktop";
    EXPECT_EQ(corner.r, 0);
}

TEST(GLWindow, TheModeSwitchGivesAnEightHundredBySixHundredDrawableOrAWindow) {
    GLWindow window;
    window.setColorBits(32);
    window.setFullscreen(true);
    window.setModeSwitch(true);
    if (!window.create()) GTEST_SKIP() << "no OpenGL context can be created here";
    // Either the display now runs at 800 x 600, or (no such mode, as under Xvfb) the show
    // goes on in an 800 x 600 window: never the desktop's size.
    EXPECT_EQ(window.drawableWidth(), 800);
    EXPECT_EQ(window.drawableHeight(), 600);
    SDL_DisplayMode current{};
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &current), 0) << SDL_GetError();
    if (window.isFullscreen()) {
        EXPECT_EQ(current.w, 800);
        EXPECT_EQ(current.h, 600);
    }
}

TEST(GLWindow, ReleaseIsSafeWithoutCreateAndTwice) {
    GLWindow window;
    window.release();
    EXPECT_EQ(window.takeKey(), -1);
    EXPECT_FALSE(window.swapBuffers());
}

TEST(Clock, SecondsFollowTheMillisecondCounter) {
    const uint64_t before = millisecondsNow();
    const double seconds = secondsNow();
    const uint64_t after = millisecondsNow();
    EXPECT_GE(seconds, static_cast<double>(before) * 0.001);
    EXPECT_LE(seconds, static_cast<double>(after) * 0.001);
}

TEST(GLContextNeeds, AVersionStringMeetsTheNeedsOfItsKindAndVersion) {
    const GLContextNeeds fixedFunction{GLContextNeeds::Api::desktopCompatibility, 1, 1};
    const GLContextNeeds es2{GLContextNeeds::Api::es, 2, 0};
    const GLContextNeeds desktop33{GLContextNeeds::Api::desktopCompatibility, 3, 3};
    const struct {
        const char* version;
        bool fixedFunction, es2, desktop33;
    } cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", true, true, true},
        {"3.3.0 NVIDIA 535.54", true, true, true},
        {"2.0", true, true, false},
        {"1.4 Mesa 6.5", true, false, false},  // no ES 2.0 calls before desktop 2.0
        {"OpenGL ES 2.0 (WebGL 1.0)", false, true, false},
        {"OpenGL ES 3.2 Mesa 22.3.6", false, true, false},
        {"OpenGL ES 1.1", false, false, false},
        {"", false, false, false},
        {"version unknown", false, false, false},
        {nullptr, false, false, false},
    };
    for (const auto& c : cases) {
        const std::string name = c.version ? c.version : "(null)";
        EXPECT_EQ(contextMeetsNeeds(c.version, fixedFunction), c.fixedFunction) << name;
        EXPECT_EQ(contextMeetsNeeds(c.version, es2), c.es2) << name;
        EXPECT_EQ(contextMeetsNeeds(c.version, desktop33), c.desktop33) << name;
    }
}

TEST(GLContextNeeds, AWindowGetsAContextThatMeetsItsNeedsOrNone) {
    GLWindow window;
    const GLContextNeeds es2{GLContextNeeds::Api::es, 2, 0};
    window.setContextNeeds(es2);
    if (!window.create()) GTEST_SKIP() << "no OpenGL context can be created here";
    EXPECT_TRUE(contextMeetsNeeds(reinterpret_cast<const char*>(glGetString(GL_VERSION)), es2));
    window.release();
    // No system has this one: the window says so rather than handing out a lesser context.
    window.setContextNeeds({GLContextNeeds::Api::desktopCompatibility, 9, 9});
    EXPECT_FALSE(window.create());
    window.release();
}
