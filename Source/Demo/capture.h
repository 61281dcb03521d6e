// Running the show at a fixed step instead of the wall clock: frame k shows demo time
// k / fps, and every frame is drawn exactly as the show draws it (same updates, same
// order), so two runs give the same pictures. Frame 0 advances the simulations by 0 s.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Demo/runDemo.h"

struct Show;

// Frame k of a fixed-step run shows demo time k * den / num, computed from k alone (no
// sum of steps), and the music of frames [a, b) is samples [musicSample(a), musicSample(b))
// at kShowMixRate: the frame times and the music stay together over any length.
double frameTime(const FrameRate& rate, int64_t k);
double frameStep(const FrameRate& rate);  // den / num seconds
int64_t musicSample(const FrameRate& rate, int64_t k);

// The frames a capture keeps: first..last (inclusive) of the frames the show presents
// (times before kShowEnd) whose times lie in [from, to]; empty when last < first.
struct FrameSpan {
    int64_t first = 0;
    int64_t last = -1;
};
FrameSpan capturedFrames(const DemoOptions& options);

// Writes DIR/frame_%05d.png (the number is k) for every frame whose demo time lies in
// [from, to] (with --every K only the first of those and every K-th after it), and DIR/music.wav with the music of the same span when the module loads;
// with a video file, pipes the frames (and the music) through ffmpeg as well. Returns
// the exit code: 0, or 1 with a line on stderr when DIR or a frame cannot be written.
int captureShow(Show& show, const DemoOptions& options);

// Draws the whole show at the fixed step as fast as it can, writes nothing, and prints
// "frames F, seconds S, fps R, slowest frame M ms" on stdout. Returns 0.
int benchmarkShow(Show& show, const DemoOptions& options);

// The colour buffer the next swap would present, 800 × 600 RGB, top row first.
void readFrame(std::vector<uint8_t>& rgb, int width, int height);

// An 8-bit RGB PNG of `rgb` (top row first). False when the file cannot be written.
bool writePng(const std::string& path, const uint8_t* rgb, int width, int height);
