// Offline rendering of an XM module through the show's own loader, replayer and mixer,
// the way the audio output drives them (a tick whenever a tick's frames are mixed), for
// the music's tests and its spectrogram. Not thread-safe: uses the mixer's global voices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int kRenderRate = 44100;

struct Song;

// Loads module bytes with the show's XM loader (through a temporary in-memory file set);
// null when they do not load. Release with freeSong.
Song* loadModuleFromMemory(const std::vector<uint8_t>& module);

// Interleaved stereo 16-bit frames, rounded and clipped like the audio output; empty when
// the module does not load. `clippedSamples` (optional) counts samples beyond 16 bits.
std::vector<int16_t> renderModule(const std::vector<uint8_t>& module, double seconds, size_t* clippedSamples = nullptr);

// RMS level (0..1 of full scale) of both channels over [from, to) seconds.
double rmsLevel(const std::vector<int16_t>& stereo, double from, double to);
