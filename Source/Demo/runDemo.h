// The show from start to end: set-up, the frame loop, teardown. Three ways to run it:
// on screen against the wall clock (with music), captured frame by frame at a fixed
// step to PNG files (and a video), or as a benchmark at a fixed step.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "Capture/Capture.h"
#include "Render/Renderer.h"
#include "Show/frameRate.h"
#include "Show/timeline.h"

struct DemoOptions {
    enum class Mode { show, capture, benchmark, usage, version };
    Mode mode = Mode::show;
    bool fullscreen = false;
    bool modeSwitch = false;                      // with fullscreen: switch the display to 800 × 600
    std::string captureDir;                       // capture: where frame_%05d.png and music.wav go (empty: none)
    std::string videoFile;                        // capture: encode the frames and music with ffmpeg (empty: none)
    FrameRate frameRate;                          // capture and benchmark: the fixed step
    double fromTime = 0.0;                        // capture: seconds of demo time, inclusive
    double toTime = kShowEnd;                     // capture: seconds of demo time, inclusive
    int frameStride = 1;                          // capture: keep every this many frames of [from, to], from the first
    RendererKind renderer = RendererKind::fixed;  // --renderer fixed|gles2
    // Whether --renderer chose the renderer. When not, a video without PNG files is drawn
    // by gles2 where the context runs it (faster), everything else by fixed, the exact
    // reference of the pixel tests.
    bool rendererChosen = false;
    int frameWidth = 800;  // capture and benchmark: pixels, both even
    int frameHeight = 600;
    VideoPreset videoPreset = VideoPreset::upload;  // capture: how the video is encoded
    // capture: Hz of the music (44100 or 48000); 0: 44100 for DIR/music.wav, the preset's
    // rate for the video
    int32_t musicRate = 0;
    bool quiet = false;      // capture: no progress line
    double startTime = 0.0;  // show: seconds of demo time to begin at, 0 <= startTime < kShowEnd
    bool loop = false;       // show: start over at the end, until Escape
    bool sound = true;       // show: false opens no sound device (the show runs on the wall clock)
    int windowWidth = 800;   // show: the window's size in pixels, 2 to 16384 each
    int windowHeight = 600;
};

// What a key does to the show on screen: Space pauses and resumes, Left and Right seek
// 5 s back and on, Home starts over, F and Alt+Enter toggle fullscreen, M mutes, Escape
// ends. Keys are GLWindow's codes.
enum class ShowControl { none, pause, back, forward, restart, fullscreen, mute, end };
ShowControl showControlForKey(int32_t key);

// How far Left and Right move the show, in seconds.
inline constexpr double kSeekStep = 5.0;

enum class ParseOutcome {
    ok,               // run as `options` say (Mode::usage: print demoUsage() and exit 0;
                      // Mode::version: print "meadow <version>" and exit 0)
    unknownArgument,  // error names it; print it, then demoUsage(), and exit 2
    badValue,         // error says which option and why; print it and exit 2
};

// Reads the command line (argv[0] is the program). Any argument holding "-fullscreen"
// selects fullscreen; the options demoUsage() lists choose the mode. Every other
// argument is unknown.
ParseOutcome parseDemoOptions(int argc, const char* const* argv, DemoOptions& options, std::string& error);

// How to call the program: a first line, then every option on one line of its own.
std::string demoUsage();

// What main does with the command line: parses it, prints usage or the reason on the
// right stream, and either returns true (run the show) or sets the exit code.
bool readCommandLine(int argc, const char* const* argv, DemoOptions& options, int& exitCode);

// The folder the show reads Data.rar from: `current` when it holds Data.rar, else
// `installed` (the packaged show's data folder; empty for none) when that holds one,
// else `current`, where the show then runs without its assets.
std::filesystem::path chooseDataFolder(const std::filesystem::path& current, const std::filesystem::path& installed);

// Runs the show as `options` say and returns the process exit code: 0 after a normal
// end (the end time or Escape), non-zero when no window can be opened or a capture
// cannot be written. Data.rar is read from the folder chooseDataFolder picks between the
// working folder and `installedDataFolder` (the build's installed data folder when not
// given; empty for none); the working folder never changes, so relative paths (capture,
// video, MEADOW_RAR_LOG) name places in the folder the show was started in.
int runDemo(const DemoOptions& options);
int runDemo(const DemoOptions& options, const std::filesystem::path& installedDataFolder);
