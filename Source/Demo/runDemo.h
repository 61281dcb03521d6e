// The show from start to end: set-up, the frame loop, teardown. Three ways to run it:
// on screen against the wall clock (with music), captured frame by frame at a fixed
// step to PNG files (and a video), or as a benchmark at a fixed step.
#pragma once
#include <string>

struct DemoOptions {
    enum class Mode { show, capture, benchmark };
    Mode mode = Mode::show;
    bool fullscreen = false;
    std::string captureDir;     // capture: where frame_%05d.png and music.wav go
    std::string videoFile;      // capture: also encode the frames (and music) with ffmpeg
    int framesPerSecond = 60;   // capture and benchmark: the fixed step is 1 / this
    double fromTime = 0.0;      // capture: seconds of demo time, inclusive
    double toTime = 76.0;       // capture: seconds of demo time, inclusive
    int frameStride = 1;        // capture: keep every this many frames of [from, to], from the first
};

// Reads the command line (argv[0] is the program). Any argument holding "-fullscreen"
// selects fullscreen; --capture DIR, --fps N, --from S, --to S, --every K, --video FILE
// and --benchmark choose the mode; every other argument is ignored. False with a one-line
// reason for a missing or unusable value.
bool parseDemoOptions(int argc, const char* const* argv, DemoOptions& options, std::string& error);

// Runs the show as `options` say and returns the process exit code: 0 after a normal
// end (the end time or Escape), non-zero when no window can be opened or a capture
// cannot be written.
int runDemo(const DemoOptions& options);
