#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "XmWriter/xmWriter.h"

namespace {

struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

std::string slurp(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

ToolRun runTool(const std::string& arguments) {
    const std::string command = std::string("SDL_AUDIODRIVER=dummy ") + MEADOW_XM_TOOL + " " + arguments +
                                " >xmTool.out 2>xmTool.err";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp("xmTool.out"), slurp("xmTool.err")};
}

size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(XmTool, AModuleThatDoesNotLoadIsOneLineAndExitOne) {
    std::remove("never.wav");
    for (const char* arguments : {"info no-such.xm", "render no-such.xm never.wav", "play no-such.xm --seconds 1",
                                  "info Missing.rar://Sounds/none.xm"}) {
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments;
        EXPECT_EQ(lineCount(run.err), 1u) << arguments << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << arguments;
    }
    EXPECT_FALSE(std::ifstream("never.wav").good());
}

TEST(XmTool, BadCommandLinesAreUsageErrors) {
    for (const char* arguments : {"", "info", "mix a.xm", "render a.xm", "render a.xm o.wav --seconds",
                                  "render a.xm o.wav --rate 44100.5", "render a.xm o.wav --speed 2",
                                  "play a.xm --rate 44100", "info a.xm extra"}) {
        EXPECT_EQ(runTool(arguments).exitCode, 2) << arguments;
    }
}

// Three samples, one of each storage: 16-bit with a forward loop, 8-bit ping-pong, and
// an Ogg-Vorbis stream without a loop.
void writeToolModule(const char* path) {
    XmSongDesc song;
    song.channels = 3;
    song.orders = {0, 1, 0};
    XmPatternDesc& first = song.addPattern(8);
    first.at(0, 0) = {49, 1, 0, 0, 0};
    first.at(2, 1) = {37, 2, 0, 0, 0};
    first.at(4, 2) = {61, 3, 0, 0, 0};
    song.addPattern(4).at(0, 0) = {52, 1, 0, 0, 0};
    std::vector<int16_t> tone(300);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t((int(i) % 50 - 25) * 800);
    XmInstrumentDesc& lead = song.addInstrument("lead");
    XmSampleDesc& looped = lead.addSample(tone);
    looped.loopMode = kXmLoopForward;
    looped.loopStart = 50;
    looped.loopLength = 250;
    XmSampleDesc& buzz = song.addInstrument("buzz").addSample8(std::vector<int8_t>(40, 70));
    buzz.loopMode = kXmLoopPingPong;
    buzz.loopStart = 10;
    buzz.loopLength = 30;
    XmSampleDesc& packed = song.addInstrument("packed").addSample(std::vector<int16_t>(2000, 9000));
    packed.ogg = true;
    ASSERT_TRUE(writeXmFile(song, path));
}

TEST(XmTool, InfoListsTheModuleAndEverySample) {
    writeToolModule("toolModule.xm");
    const ToolRun run = runTool("info toolModule.xm");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "channels 3\n"
              "song length 3\n"
              "patterns 2\n"
              "instruments 3\n"
              "instrument 1: 1 samples\n"
              "  sample 1: 300 frames, loop forward, 16-bit\n"
              "instrument 2: 1 samples\n"
              "  sample 1: 40 frames, loop ping-pong, 8-bit\n"
              "instrument 3: 1 samples\n"
              "  sample 1: 2000 frames, loop none, 16-bit, ogg\n");
}

TEST(XmTool, RenderWritesTheSameNonSilentWaveEveryTime) {
    writeToolModule("toolModule.xm");
    ASSERT_EQ(runTool("render toolModule.xm first.wav --seconds 0.5 --rate 22050").exitCode, 0);
    ASSERT_EQ(runTool("render toolModule.xm second.wav --rate 22050 --seconds 0.5").exitCode, 0);
    const std::string first = slurp("first.wav");
    ASSERT_EQ(first.size(), 44u + 11025 * 4);
    EXPECT_EQ(first, slurp("second.wav"));
    EXPECT_NE(first.find_first_not_of('\0', 44), std::string::npos);

    ASSERT_EQ(runTool("render toolModule.xm default.wav").exitCode, 0);  // 60 s at 44100 Hz
    EXPECT_EQ(slurp("default.wav").size(), 44u + 60 * 44100 * 4);
    for (const char* path : {"first.wav", "second.wav", "default.wav"}) std::remove(path);
}

TEST(XmTool, PlayWithoutADeviceIsOneLineAndExitOne) {
    writeToolModule("toolModule.xm");
    const ToolRun run = runTool("play toolModule.xm --seconds 1");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
}

}  // namespace
