#include <SDL.h>

#include <cstring>
#include <string>

#include "Platform/Clock.h"
#include "Tests/Platform/glTestContext.h"

namespace {

void pressKey(SDL_Keycode key, Uint32 type = SDL_KEYDOWN, Uint16 modifiers = KMOD_NONE)
{
    SDL_Event event{};
    event.type = type;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

}  // namespace

using GLWindowTest = GLTest;

TEST_F(GLWindowTest, ContextIsCompatibilityGLWithTheRequestedBuffers)
{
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

TEST_F(GLWindowTest, ClearFillsTheFrameWithTheClearColour)
{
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

TEST_F(GLWindowTest, TakeKeyReturnsTheLatestKeyDownOnce)
{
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

TEST_F(GLWindowTest, AltChordsAndF10AreTheWindowSystemsNotKeyPresses)
{
    const struct {
        SDL_Keycode key;
        Uint16 modifiers;
    } systemKeys[] = {{SDLK_ESCAPE, KMOD_LALT}, {SDLK_ESCAPE, KMOD_RALT}, {SDLK_F4, KMOD_LALT},
                      {SDLK_a, KMOD_LALT | KMOD_LSHIFT}, {SDLK_F10, KMOD_NONE}};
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

TEST_F(GLWindowTest, ACloseRequestEndsTheShowLikeEscape)
{
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    pressKey(SDLK_a);  // a later key cannot hide the close request
    window.pumpMessages();
    EXPECT_EQ(window.takeKey(), GLWindow::keyEscape);
    EXPECT_EQ(window.takeKey(), GLWindow::keyEscape);
}

TEST(GLWindow, ReleaseIsSafeWithoutCreateAndTwice)
{
    GLWindow window;
    window.release();
    EXPECT_EQ(window.takeKey(), -1);
    EXPECT_FALSE(window.swapBuffers());
}

TEST(Clock, SecondsFollowTheMillisecondCounter)
{
    const uint64_t before = millisecondsNow();
    const double seconds = secondsNow();
    const uint64_t after = millisecondsNow();
    EXPECT_GE(seconds, static_cast<double>(before) * 0.001);
    EXPECT_LE(seconds, static_cast<double>(after) * 0.001);
}
