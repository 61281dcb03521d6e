#include "Demo/runDemo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Demo/capture.h"
#include "Demo/sceneFrame.h"
#include "Platform/Clock.h"
#include "Platform/CommandLine.h"

namespace {

bool readNumber(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

// Against the wall clock, with music, until the end time or Escape.
int playOnScreen(Show& show)
{
    show.music.emplace();
    if (!show.music->load(kShowMusicPath))
        reportUnreadable(kUnreadableMusic);
    const double startTime = secondsNow();
    prepareFallingLeaf(show);
    show.music->play();

    double now = secondsNow();
    double frameTime = now - startTime;
    double prevTime = now;
    double demoTime = frameTime;
    if (show.window.takeKey() == GLWindow::keyEscape)
        return 0;
    for (;;) {
        show.window.pumpMessages();
        show.window.clear();
        drawSceneFrame(show, demoTime, frameTime);
        if (demoTime >= kShowEnd)
            break;  // this last frame is drawn but never shown
        show.window.swapBuffers();
        now = secondsNow();
        frameTime = now - prevTime;
        prevTime = now;
        demoTime += frameTime;
        if (show.window.takeKey() == GLWindow::keyEscape)
            break;
    }
    return 0;
}

}  // namespace

bool parseDemoOptions(int argc, const char* const* argv, DemoOptions& options, std::string& error)
{
    options.fullscreen = wantsFullscreen(joinArguments(argc, argv).c_str());
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool takesValue = argument == "--capture" || argument == "--fps" || argument == "--from" ||
                                argument == "--to" || argument == "--video" || argument == "--every";
        if (argument == "--benchmark") {
            options.mode = DemoOptions::Mode::benchmark;
            continue;
        }
        if (!takesValue)
            continue;  // the show ignores what it does not know
        if (i + 1 >= argc) {
            error = argument + " needs a value";
            return false;
        }
        const char* value = argv[++i];
        double number = 0.0;
        if (argument == "--capture") {
            options.mode = DemoOptions::Mode::capture;
            options.captureDir = value;
        } else if (argument == "--video") {
            options.videoFile = value;
        } else if (!readNumber(value, number)) {
            error = argument + " needs a number, not \"" + value + "\"";
            return false;
        } else if (argument == "--fps") {
            if (number < 1.0 || number > 1000.0 || number != std::floor(number)) {
                error = "--fps needs a whole number of frames per second from 1 to 1000";
                return false;
            }
            options.framesPerSecond = static_cast<int>(number);
        } else if (argument == "--every") {
            if (number < 1.0 || number > 1e6 || number != std::floor(number)) {
                error = "--every needs a whole number of frames from 1";
                return false;
            }
            options.frameStride = static_cast<int>(number);
        } else if (argument == "--from") {
            options.fromTime = number;
        } else {
            options.toTime = number;
        }
    }
    if (options.mode == DemoOptions::Mode::capture && options.captureDir.empty()) {
        error = "--capture needs a folder";
        return false;
    }
    if (!options.videoFile.empty() && options.mode != DemoOptions::Mode::capture) {
        error = "--video goes with --capture DIR";
        return false;
    }
    if (options.fromTime > options.toTime) {
        error = "--from lies after --to";
        return false;
    }
    return true;
}

int runDemo(const DemoOptions& options)
{
    std::error_code ignored;
    if (!std::filesystem::exists("Data.rar", ignored))
        std::fprintf(stderr, "meadow: Data.rar was not found in the current directory; "
                             "the show runs without its meshes, paint texture and music\n");

    Show show;
    prepareShow(show, options.fullscreen);
    for (const UnreadableAsset& asset : show.unreadable)
        reportUnreadable(asset);
    if (!show.window.create()) {
        std::fprintf(stderr, "meadow: no OpenGL window could be opened\n");
        return 1;
    }
    prepareGraphics(show);
    switch (options.mode) {
    case DemoOptions::Mode::capture:
        return captureShow(show, options);
    case DemoOptions::Mode::benchmark:
        return benchmarkShow(show, options);
    case DemoOptions::Mode::show:
        break;
    }
    return playOnScreen(show);
}
