// meadow-xm's commands and the options they share. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Sound/Sound.h"
#include "Xm/Xm.h"

enum class OutputFormat { kWav, kRaw };

struct Options {
    bool secondsGiven = false;
    double seconds = 0;
    int32_t rate = kShowMixRate;
    int32_t startOrder = 0;
    int32_t loops = 1;
    uint32_t muted = 0;   // bit c: channel c (shown as c + 1)
    uint32_t soloed = 0;  // none: every channel
    std::string stemsDirectory;
    double separationPercent = 100;
    double gainDb = 0;
    OutputFormat format = OutputFormat::kWav;
    bool json = false;
};

// The tail rendered after a song's end while its last notes fade: cut at silence, or here.
inline constexpr double kMaxTailSeconds = 3.0;

// Exit statuses.
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;
inline constexpr int kBadCommandLine = 2;

// Bit c set for each channel that sounds under the options.
uint32_t audibleChannels(const Options& options, int32_t channelCount);
// Checks the options against the loaded song (channels and order positions it has);
// prints one line and returns false when they do not fit.
bool optionsFitSong(const Options& options, const Song* song);
// Where --start begins: the order position, with the tempo it first plays at.
SongPosition startPosition(Song* song, int32_t order);

int renderCommand(const char* path, const char* outPath, const Options& options);
int playCommand(const char* path, const Options& options);

Song* loadOrComplain(const char* path);
