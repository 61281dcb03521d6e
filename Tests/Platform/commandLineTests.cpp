// The command line as the show reads it: joined arguments and the fullscreen switch.
#include <gtest/gtest.h>

#include "Platform/CommandLine.h"

TEST(CommandLine, FullscreenIsAPlainCaseSensitiveSubstring) {
    const struct {
        const char* line;
        bool fullscreen;
    } cases[] = {
        {"-fullscreen", true},
        {"x-fullscreeny", true},
        {"--capture out -fullscreen", true},
        {"-FULLSCREEN", false},
        {"fullscreen", false},
        {"-full screen", false},
        {"", false},
    };
    // The check is a case-sensitive substring test for "-fullscreen". Text around it is allowed,
    // but a missing dash, other letter case or an inner space fails, and an empty line gives
    // false.
    for (const auto& c : cases) EXPECT_EQ(wantsFullscreen(c.line), c.fullscreen) << c.line;
    // A null line counts as no switch.
    EXPECT_FALSE(wantsFullscreen(nullptr));
}

TEST(CommandLine, ArgumentsAfterTheProgramNameJoinWithSpaces) {
    const char* argv[] = {"meadow", "-full", "screen", "-fullscreen"};
    // argv[0] is skipped and the rest are joined with single spaces.
    EXPECT_EQ(joinArguments(4, argv), "-full screen -fullscreen");
    // With only the program name there is nothing to join, so the result is empty.
    EXPECT_EQ(joinArguments(1, argv), "");
}
