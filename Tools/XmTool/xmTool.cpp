// meadow-xm: looks into, renders and plays XM modules with meadow's own music code.
//   meadow-xm info FILE
//   meadow-xm render FILE OUT.wav [--seconds S] [--rate HZ]
//   meadow-xm play FILE [--seconds S]
// FILE is a plain path or a virtual archive path ("Data.rar://Sounds/laubwald.xm").
// Exit status: 0 done, 1 the module or the output failed, 2 bad command line.
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Sound/Sound.h"
#include "Xm/Xm.h"

namespace {

constexpr double kDefaultSeconds = 60.0;

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

int usage() {
    std::fprintf(stderr,
                 "usage: meadow-xm info FILE\n"
                 "       meadow-xm render FILE OUT.wav [--seconds S] [--rate HZ]\n"
                 "       meadow-xm play FILE [--seconds S]\n");
    return 2;
}

struct Options {
    double seconds = kDefaultSeconds;
    int32_t rate = kShowMixRate;
};

bool parseNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

// Reads the options after the positional arguments; false on anything unknown.
bool parseOptions(int argc, char** argv, int first, bool rateAllowed, Options& options) {
    for (int i = first; i < argc; i += 2) {
        double value = 0;
        if (i + 1 >= argc || !parseNumber(argv[i + 1], value)) return false;
        if (std::strcmp(argv[i], "--seconds") == 0) {
            if (value < 0 || value > 24 * 3600) return false;
            options.seconds = value;
        } else if (rateAllowed && std::strcmp(argv[i], "--rate") == 0) {
            if (value != std::floor(value) || value < 8000 || value > 192000) return false;
            options.rate = static_cast<int32_t>(value);
        } else {
            return false;
        }
    }
    return true;
}

Song* loadOrComplain(const char* path) {
    Song* song = loadModule(path);
    if (song == nullptr) std::fprintf(stderr, "meadow-xm: cannot load module %s\n", path);
    return song;
}

const char* loopModeName(uint8_t mode) {
    switch (mode) {
        case kLoopForward: return "forward";
        case kLoopPingPong: return "ping-pong";
        default: return "none";
    }
}

int showInfo(const char* path) {
    Song* song = loadOrComplain(path);
    if (song == nullptr) return 1;
    std::printf("channels %d\n", song->channelCount);
    std::printf("song length %d\n", song->songLength);
    std::printf("patterns %u\n", static_cast<unsigned>(song->patternCount));
    std::printf("instruments %d\n", song->instrumentCount);
    for (int32_t i = 0; i < song->instrumentCount; ++i) {
        const Instrument& instrument = song->instruments[i];
        std::printf("instrument %d: %d samples\n", i + 1, instrument.sampleCount);
        for (int32_t s = 0; s < instrument.sampleCount && s < 16; ++s) {
            const Sample* sample = instrument.samples[s];
            if (sample == nullptr) continue;
            std::printf("  sample %d: %u frames, loop %s, %u-bit%s\n", s + 1, sample->length,
                        loopModeName(sample->loopMode), static_cast<unsigned>(sample->storedBits),
                        sample->compressed ? ", ogg" : "");
        }
    }
    freeSong(song);
    return 0;
}

int64_t framesFor(double seconds, int32_t rate) { return std::llround(seconds * rate); }

int render(const char* path, const char* wavPath, const Options& options) {
    Song* song = loadOrComplain(path);
    if (song == nullptr) return 1;
    const bool written = renderSongToWav(song, options.rate, 0, framesFor(options.seconds, options.rate), wavPath);
    freeSong(song);
    if (!written) {
        std::fprintf(stderr, "meadow-xm: cannot write %s\n", wavPath);
        return 1;
    }
    return 0;
}

int play(const char* path, const Options& options) {
    Song* song = loadOrComplain(path);
    if (song == nullptr) return 1;
    if (!openWaveOut(kShowMixRate)) {
        freeSong(song);
        closeWaveOut();
        std::fprintf(stderr, "meadow-xm: no audio device\n");
        return 1;
    }
    std::signal(SIGINT, onInterrupt);
    playSong(song);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds);
    while (interrupted == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    freeSong(song);  // stops the mixing thread and the device first
    closeWaveOut();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    Options options;
    if (command == "info" && argc == 3) return showInfo(argv[2]);
    if (command == "render" && argc >= 4 && parseOptions(argc, argv, 4, true, options)) {
        return render(argv[2], argv[3], options);
    }
    if (command == "play" && parseOptions(argc, argv, 3, false, options)) return play(argv[2], options);
    return usage();
}
