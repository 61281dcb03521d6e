// Running the show at a fixed step instead of the wall clock: frame k shows demo time
// k / fps, and every frame is drawn exactly as the show draws it (same updates, same
// order), so two runs give the same pictures. Frame 0 advances the simulations by 0 s.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Demo/runDemo.h"

struct Show;

// The music of frames [a, b) (their times: frameTime, Show/frameRate.h) is samples
// [musicSample(a), musicSample(b)) of the music mixed at sampleRate Hz (8000..192000): the
// frame times and the music stay together over any length.
int64_t musicSample(const FrameRate& rate, int64_t k, int32_t sampleRate);

// The frames a capture keeps: first..last (inclusive) of the frames the show presents
// (times before kShowEnd) whose times lie in [from, to]; empty when last < first.
struct FrameSpan {
    int64_t first = 0;
    int64_t last = -1;
};
FrameSpan capturedFrames(const DemoOptions& options);

// Captures the frames whose demo time lies in [from, to] (with --every K only the first
// of those and every K-th after it) at options.frameWidth × frameHeight (the window's own
// back buffer at 800 × 600, an offscreen target at any other size, the 4:3 picture
// centred with black bars). With a capture folder: DIR/frame_%05d.png (the number is k)
// and DIR/music.wav with the music of the same span when the module loads (at
// options.musicRate, or 44.1 kHz). With a video file: the frames go straight through a
// pipe to ffmpeg (H.264 yuv420p and AAC as options.videoPreset says, the music of the
// span mixed at the preset's rate or options.musicRate), no files in between. Reading back and writing overlap with
// drawing (a pixel-buffer ring and a writer thread). A progress line goes to stderr
// unless options.quiet, and at the end (on a terminal, or in a log after a capture of
// 10 s or more) one line with the frames, the wall time against the span's length, the
// CPU seconds of meadow and of the encoder, and how long each side waited for the other. Returns the exit code: 0, or 1 with a line on stderr when DIR,
// a frame or the video cannot be written.
int captureShow(Show& show, const DemoOptions& options);

// Draws the whole show at the fixed step and frame size as fast as it can, writes
// nothing, and prints "frames F, seconds S, fps R, slowest frame M ms" on stdout.
// Returns 0 (1 when the frame size cannot be had).
int benchmarkShow(Show& show, const DemoOptions& options);
