// The show from the command line: its options, where Data.rar is found, the window and
// renderer, then the show on screen, captured, or as a benchmark.
#include "Demo/runDemo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Demo/capture.h"
#include "Demo/smoothedSeconds.h"
#include "Show/sceneFrame.h"
#include "Files/Files.h"
#include "Platform/Clock.h"
#include "Platform/CommandLine.h"
#include "Sound/audioDevice.h"

#ifndef MEADOW_DATA_DIR
#define MEADOW_DATA_DIR ""  // no installed data folder (the Windows program reads its own folder)
#endif

namespace {

namespace fs = std::filesystem;

bool hasDataArchive(const fs::path& folder) {
    std::error_code ignored;
    return fs::is_regular_file(folder / "Data.rar", ignored);
}

// The assets are opened as "Data.rar://...": when the archive is found in the installed
// folder, that name is pointed there, and the working folder stays where the user started
// the show, so relative capture, video and debug log paths land where they were meant.
bool locateDataArchive(const fs::path& installed, ArchivePlaces& places) {
    std::error_code error;
    const fs::path current = fs::current_path(error);
    const fs::path folder = chooseDataFolder(current, installed);
    if (folder == current) return hasDataArchive(current);
    places.place("Data.rar", (folder / "Data.rar").string().c_str());
    return true;
}

bool readNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

// With MEADOW_LOG_SHOW_TIME set, one line "meadow: show time S" on standard error each
// wall-clock second: for tests driving the show from outside.
class ShowTimeLog {
public:
    ShowTimeLog() : enabled(std::getenv("MEADOW_LOG_SHOW_TIME") != nullptr) {}
    void note(double showTime) {
        if (!enabled) return;
        const double now = secondsNow();
        if (now < next) return;
        next = now + 1.0;
        std::fprintf(stderr, "meadow: show time %.2f\n", showTime);
        std::fflush(stderr);
    }

private:
    bool enabled;
    double next = 0.0;
};

// On screen until the end (or for ever with --loop) or Escape. The show's time is the
// music player's (MusicPlayer::showSeconds): the music as the listener hears it while a
// sound device plays it, so the picture waits when the music stalls, and the wall clock
// otherwise. A seek (the
// start time, Left, Right, Home, a new pass of the loop) brings the picture to a frame of
// kOnScreenSeekRate and the music to the same time.
int playOnScreen(Show& show, const DemoOptions& options) {
    if (options.sound) {
        show.music.emplace();
    } else {
        show.music.emplace(std::unique_ptr<AudioDevice>{});  // no device: the wall clock
    }
    MusicPlayer& music = *show.music;
    if (options.sound && !music.load(kShowMusicPath, show.archives)) reportUnreadable(kUnreadableMusic);
    ShowTimeLog timeLog;

    // Frame `frame` of kOnScreenSeekRate drawn next, from the beginning of the show when it starts over.
    int64_t seekFrame = -1;
    const auto seekTo = [&](double seconds, bool fromStart) {
        if (fromStart) startShow(show);
        seekFrame = seekShowOnScreen(show, seconds);
        music.play(frameTime(kOnScreenSeekRate, seekFrame));
    };
    seekTo(options.startTime, false);

    double previous = 0.0;
    // How long a frame takes from the clock's reading to the screen (drawing and swapping): the
    // picture is drawn for the moment it will be seen, not the moment it was begun, or it would
    // always trail the music by that much.
    SmoothedSeconds presentDelay;
    for (;;) {
        show.window.pumpMessages();
        const int32_t key = show.window.takeKey();
        const double now = music.showSeconds();
        const double begun = secondsNow();
        switch (showControlForKey(key)) {
        case ShowControl::end: return 0;
        case ShowControl::pause: music.setPaused(!music.paused()); break;
        case ShowControl::mute: music.setMuted(!music.muted()); break;
        case ShowControl::fullscreen: show.window.toggleFullscreen(); break;
        case ShowControl::restart: seekTo(0.0, true); break;
        case ShowControl::back: seekTo(now - kSeekStep, false); break;
        case ShowControl::forward: seekTo(now + kSeekStep, false); break;
        case ShowControl::none: break;
        }
        if (music.paused() && seekFrame < 0) {
            timeLog.note(now);
            show.window.waitMessages(100);  // nothing moves: sleep until a key or a while
            continue;
        }
        double demoTime = 0.0;
        if (seekFrame >= 0) {
            demoTime = frameTime(kOnScreenSeekRate, seekFrame);
            drawShowStep(show, kOnScreenSeekRate, seekFrame, show.window.drawableWidth(), show.window.drawableHeight());
            seekFrame = -1;
        } else {
            demoTime = std::max(now + presentDelay.seconds(), previous);
            drawShowFrame(show, demoTime, demoTime - previous, show.window.drawableWidth(),
                          show.window.drawableHeight());
        }
        previous = demoTime;
        timeLog.note(demoTime);
        if (demoTime >= kShowEnd) {  // this last frame is drawn but never shown
            if (!options.loop) break;
            seekTo(0.0, true);
            continue;
        }
        show.window.swapBuffers();
        presentDelay.note(secondsNow() - begun);
    }
    return 0;
}

}  // namespace

namespace {

struct OptionInfo {
    const char* name;
    const char* value;  // what follows it, or nullptr for a switch
    const char* help;
};

// Every option, in the order the usage lists them.
constexpr OptionInfo kOptions[] = {
    {"-fullscreen", nullptr, "fill the screen at its own resolution (any argument holding -fullscreen counts)"},
    {"--mode-switch", nullptr, "with -fullscreen: switch the display to 800x600 instead"},
    {"--capture", "DIR", "capture at a fixed step: frames DIR/frame_NNNNN.png, music DIR/music.wav"},
    {"--video", "FILE", "capture to an H.264/AAC video through ffmpeg (alone or with --capture)"},
    {"--video-preset", "fast|upload|party",
     "how the video is encoded (default upload)\n"
     "upload: H.264 High, 48 kHz sound, for video sites and archives\n"
     "fast: x264's quickest settings and a larger file\n"
     "party: H.264 Main at level 4.1, 8 Mbit/s, for a party's video entry"},
    {"--size", "WxH",
     "capture or benchmark frame size, both even (default 800x600; party 1440x1080)\n"
     "1920x1080 or 1280x720 for video sites: the 4:3 picture between black bars\n"
     "1440x1080 or 960x720 (4:3) for a party, whose screen adds its own bars"},
    {"--fps", "N|NUM/DEN", "fixed step of a capture or benchmark, e.g. 60 or 60000/1001 (default 60; party 30)"},
    {"--rate", "44100|48000", "music sample rate (default 44100 for DIR/music.wav, the preset's for the video)"},
    {"--from", "S", "capture from S seconds of demo time (default 0)"},
    {"--to", "S", "capture up to S seconds of demo time (default 76)"},
    {"--every", "K", "keep only every K-th frame of the capture"},
    {"--renderer", "fixed|gles2", "draw with the fixed-function pipeline (default) or OpenGL ES 2 shaders"},
    {"--quiet", nullptr, "no progress line while capturing"},
    {"--start", "S", "begin the show at S seconds"},
    {"--loop", nullptr, "start the show over at its end, until Escape"},
    {"--nosound", nullptr, "open no sound device; the show runs on the wall clock"},
    {"--window", "WxH", "the window's size, e.g. 1280x720 (the picture keeps its shape)"},
    {"--benchmark", nullptr, "draw the whole show offscreen at the fixed step and print the speed"},
    {"--help", nullptr, "print this and exit"},
    {"--version", nullptr, "print the version and exit"},
};

const OptionInfo* findOption(const std::string& argument) {
    for (const OptionInfo& option : kOptions)
        if (argument == option.name) return &option;
    return nullptr;
}

// Digits only, at most nine of them, above zero.
bool readWhole(const char* from, const char* to, int64_t& value) {
    if (from == to || to - from > 9) return false;
    value = 0;
    for (const char* c = from; c != to; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
    }
    return value > 0;
}

// "60", "60000/1001": whole positive parts, a rate from 1 to 1000 frames per second.
bool readFrameRate(const char* text, FrameRate& rate) {
    const char* end = text + std::strlen(text);
    const char* slash = std::strchr(text, '/');
    FrameRate read{1, 1};
    if (!readWhole(text, slash != nullptr ? slash : end, read.num) ||
        (slash != nullptr && !readWhole(slash + 1, end, read.den)))
        return false;
    if (read.num < read.den || read.num > 1000 * read.den) return false;
    rate = read;
    return true;
}

// "1920x1080": from 2 to 16384 each, and both even when `even`.
bool readFrameSize(const char* text, int& width, int& height, bool even = true) {
    const char* end = text + std::strlen(text);
    const char* cross = std::strchr(text, 'x');
    int64_t w = 0, h = 0;
    if (cross == nullptr || !readWhole(text, cross, w) || !readWhole(cross + 1, end, h)) return false;
    if ((even && (w % 2 != 0 || h % 2 != 0)) || w < 2 || h < 2 || w > 16384 || h > 16384) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

}  // namespace

namespace {

// The switches that only set a flag: --nosound clears `sound`, the others set theirs.
bool* switchFlag(DemoOptions& options, const std::string& argument) {
    if (argument == "--quiet") return &options.quiet;
    if (argument == "--mode-switch") return &options.modeSwitch;
    if (argument == "--loop") return &options.loop;
    if (argument == "--nosound") return &options.sound;
    return nullptr;
}

}  // namespace

ParseOutcome parseDemoOptions(int argc, const char* const* argv, DemoOptions& options, std::string& error) {
    options.fullscreen = wantsFullscreen(joinArguments(argc, argv).c_str());
    bool sizeChosen = false, rateChosen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const OptionInfo* option = findOption(argument);
        if (option == nullptr) {
            if (argument.find("-fullscreen") != std::string::npos) continue;
            error = "unknown option \"" + argument + "\"";
            return ParseOutcome::unknownArgument;
        }
        if (argument == "--help" || argument == "--version") {
            options.mode = argument == "--help" ? DemoOptions::Mode::usage : DemoOptions::Mode::version;
            return ParseOutcome::ok;
        }
        if (argument == "--benchmark") {
            options.mode = DemoOptions::Mode::benchmark;
            continue;
        }
        if (bool* flag = switchFlag(options, argument)) {
            *flag = argument != "--nosound";
            continue;
        }
        if (option->value == nullptr) continue;
        if (i + 1 >= argc) {
            error = argument + " needs a value";
            return ParseOutcome::badValue;
        }
        const char* value = argv[++i];
        double number = 0.0;
        if (argument == "--capture") {
            options.mode = DemoOptions::Mode::capture;
            options.captureDir = value;
        } else if (argument == "--video") {
            options.videoFile = value;
        } else if (argument == "--renderer") {
            if (!parseRendererKind(value, options.renderer)) {
                error = "--renderer needs fixed or gles2, not \"" + std::string(value) + "\"";
                return ParseOutcome::badValue;
            }
            options.rendererChosen = true;
        } else if (argument == "--video-preset") {
            if (!parseVideoPreset(value, options.videoPreset)) {
                error = "--video-preset needs fast, upload or party, not \"" + std::string(value) + "\"";
                return ParseOutcome::badValue;
            }
        } else if (argument == "--size") {
            if (!readFrameSize(value, options.frameWidth, options.frameHeight)) {
                error = "--size needs WIDTHxHEIGHT, both even numbers up to 16384, not \"" + std::string(value) + "\"";
                return ParseOutcome::badValue;
            }
            sizeChosen = true;
        } else if (argument == "--window") {
            if (!readFrameSize(value, options.windowWidth, options.windowHeight, false)) {
                error = "--window needs WIDTHxHEIGHT, from 2 to 16384 each, not \"" + std::string(value) + "\"";
                return ParseOutcome::badValue;
            }
        } else if (argument == "--fps") {
            if (!readFrameRate(value, options.frameRate)) {
                error = "--fps needs a whole number or a fraction NUM/DEN of frames per second from 1 to 1000";
                return ParseOutcome::badValue;
            }
            rateChosen = true;
        } else if (argument == "--rate") {
            if (std::strcmp(value, "44100") != 0 && std::strcmp(value, "48000") != 0) {
                error = "--rate needs 44100 or 48000, not \"" + std::string(value) + "\"";
                return ParseOutcome::badValue;
            }
            options.musicRate = std::atoi(value);
        } else if (!readNumber(value, number)) {
            error = argument + " needs a number, not \"" + value + "\"";
            return ParseOutcome::badValue;
        } else if (argument == "--every") {
            if (number < 1.0 || number > 1e6 || number != std::floor(number)) {
                error = "--every needs a whole number of frames from 1";
                return ParseOutcome::badValue;
            }
            options.frameStride = static_cast<int>(number);
        } else if (argument == "--from") {
            options.fromTime = number;
        } else if (argument == "--start") {
            if (number < 0.0 || number >= kShowEnd) {
                error = "--start needs a time from 0 to below the show's end (76 s)";
                return ParseOutcome::badValue;
            }
            options.startTime = number;
        } else {
            options.toTime = number;
        }
    }
    if (!options.videoFile.empty() && options.mode == DemoOptions::Mode::show)
        options.mode = DemoOptions::Mode::capture;  // --video alone: straight to the encoder
    if (options.mode == DemoOptions::Mode::capture && options.captureDir.empty() && options.videoFile.empty()) {
        error = "--capture needs a folder";
        return ParseOutcome::badValue;
    }
    if (!options.videoFile.empty() && options.mode != DemoOptions::Mode::capture) {
        error = "--video makes a capture, not a benchmark";
        return ParseOutcome::badValue;
    }
    if (!options.videoFile.empty() && options.videoPreset == VideoPreset::party) {
        // A party's screen is 1080 lines high, and level 4.1 takes those up to 30 fps.
        if (!sizeChosen) {
            options.frameWidth = 1440;
            options.frameHeight = 1080;
        }
        if (!rateChosen) options.frameRate = {30, 1};
    }
    if (!options.videoFile.empty()) {
        const std::string refusal = presetRefusal(options.videoPreset, options.frameWidth, options.frameHeight,
                                                  options.frameRate.num, options.frameRate.den * options.frameStride);
        if (!refusal.empty()) {
            error = refusal;
            return ParseOutcome::badValue;
        }
    }
    if (options.fromTime > options.toTime) {
        error = "--from lies after --to";
        return ParseOutcome::badValue;
    }
    return ParseOutcome::ok;
}

std::string demoUsage() {
    std::string usage = "usage: meadow [option]...\n";
    for (const OptionInfo& option : kOptions) {
        std::string left = std::string("  ") + option.name;
        if (option.value != nullptr) left += std::string(" ") + option.value;
        left.resize(std::max<size_t>(left.size() + 2, 22), ' ');
        // A longer help goes on over lines of its own, under the first line's text.
        for (const char* c = option.help; *c != '\0'; ++c) {
            if (*c == '\n')
                left += "\n" + std::string(22, ' ');
            else
                left += *c;
        }
        usage += left + "\n";
    }
    return usage;
}

bool readCommandLine(int argc, const char* const* argv, DemoOptions& options, int& exitCode) {
    std::string error;
    switch (parseDemoOptions(argc, argv, options, error)) {
    case ParseOutcome::ok:
        if (options.mode == DemoOptions::Mode::version) {
            std::puts("meadow " MEADOW_VERSION);
            exitCode = 0;
            return false;
        }
        if (options.mode != DemoOptions::Mode::usage) return true;
        std::fputs(demoUsage().c_str(), stdout);
        exitCode = 0;
        return false;
    case ParseOutcome::unknownArgument:
        std::fprintf(stderr, "meadow: %s\n%s", error.c_str(), demoUsage().c_str());
        break;
    case ParseOutcome::badValue: std::fprintf(stderr, "meadow: %s\n", error.c_str()); break;
    }
    exitCode = 2;
    return false;
}

fs::path chooseDataFolder(const fs::path& current, const fs::path& installed) {
    if (hasDataArchive(current) || installed.empty() || !hasDataArchive(installed)) return current;
    return installed;
}

int runDemo(const DemoOptions& options) { return runDemo(options, MEADOW_DATA_DIR); }

int runDemo(const DemoOptions& options, const fs::path& installedDataFolder) {
    Show show;
    if (!locateDataArchive(installedDataFolder, show.archives))
        std::fprintf(stderr,
                     "meadow: Data.rar was not found in the current directory%s%s; "
                     "the show runs without its meshes, paint texture and music\n",
                     installedDataFolder.empty() ? "" : " nor in ", installedDataFolder.string().c_str());
    prepareShow(show, options.fullscreen);
    show.window.setModeSwitch(options.modeSwitch);
    show.window.setWindowSize(options.windowWidth, options.windowHeight);
    show.window.setVsync(options.mode == DemoOptions::Mode::show);
    show.window.setContextNeeds(rendererContextNeeds(options.renderer));
    for (const UnreadableAsset& asset : show.unreadable) reportUnreadable(asset);
    if (!show.window.create()) {
        std::fprintf(stderr, "meadow: no OpenGL window could be opened\n");
        return 1;
    }
    // A video alone is drawn by the faster renderer where the context runs it; PNG files
    // stay the fixed renderer's, the pictures the pixel tests hold.
    const bool fasterForVideo = !options.rendererChosen && options.mode == DemoOptions::Mode::capture &&
        options.captureDir.empty() && !options.videoFile.empty();
    if (!(fasterForVideo && prepareGraphics(show, RendererKind::gles2)) && !prepareGraphics(show, options.renderer)) {
        std::fprintf(stderr, "meadow: this OpenGL context cannot run the gles2 renderer\n");
        return 1;
    }
    switch (options.mode) {
    case DemoOptions::Mode::capture: return captureShow(show, options);
    case DemoOptions::Mode::benchmark: return benchmarkShow(show, options);
    case DemoOptions::Mode::show:
    case DemoOptions::Mode::usage:
    case DemoOptions::Mode::version: break;
    }
    return playOnScreen(show, options);
}

ShowControl showControlForKey(int32_t key) {
    switch (key) {
    case GLWindow::keyEscape: return ShowControl::end;
    case GLWindow::keySpace: return ShowControl::pause;
    case GLWindow::keyLeft: return ShowControl::back;
    case GLWindow::keyRight: return ShowControl::forward;
    case GLWindow::keyHome: return ShowControl::restart;
    case 'F':
    case GLWindow::keyAltEnter: return ShowControl::fullscreen;
    case 'M': return ShowControl::mute;
    default: return ShowControl::none;
    }
}
