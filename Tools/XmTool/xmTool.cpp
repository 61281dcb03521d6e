// meadow-xm: looks into, renders and plays XM modules with meadow's own music code.
// FILE is a plain path or a virtual archive path ("Data.rar://Sounds/laubwald.xm").
// Exit status: 0 done, 1 the module or the output failed, 2 bad command line.
#include "XmTool/xmTool.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Files/Files.h"

namespace {

// The short usage text, printed to standard error for any command line the parser rejects and to
// standard output ahead of kHelp for --help.
const char kUsage[] = "usage: meadow-xm info FILE [--json] [--start ORDER] [--loops N]\n"
                      "       meadow-xm render FILE OUT [options]\n"
                      "       meadow-xm play FILE [options]\n"
                      "       meadow-xm --help | --version\n";

const char kHelp[] = "\n"
                     "FILE is a module path or an archive path (Data.rar://Sounds/laubwald.xm).\n"
                     "\n"
                     "info            the module's channels, orders, patterns, instruments and samples,\n"
                     "                and how long the song plays before it repeats\n"
                     "  --json        the same as one JSON object\n"
                     "render          writes the song to OUT (a file, or - for standard output)\n"
                     "play            plays through the audio device; on a terminal with a status line:\n"
                     "                space pauses, q quits, left/right go to the previous/next order\n"
                     "\n"
                     "options of render and play (info takes --start and --loops):\n"
                     "  --seconds S               length in seconds (default: the song, to where it\n"
                     "                            repeats, plus its last notes' fade of up to 3 s)\n"
                     "  --loops N                 N passes of the song (default 1)\n"
                     "  --start ORDER             begin at order position ORDER (0-based)\n"
                     "  --mute LIST               silence channels, e.g. 1,3,5-8 (1-based)\n"
                     "  --solo LIST               only these channels sound\n"
                     "  --stereo-separation P     100 the mixer as it is (default), 0 mono, up to 200\n"
                     "  --gain DB                 gain after the mixer, -96..48 dB (default 0)\n"
                     "options of render only:\n"
                     "  --rate HZ                 8000..192000 (default 44100)\n"
                     "  --format wav|raw          raw: headerless 16-bit little-endian stereo PCM\n"
                     "  --stems DIR               also one WAV per channel in DIR (channel01.wav ...);\n"
                     "                            the stems add up to the mix\n";

// Prints the usage lines and yields exit status 2, so every rejected command line in main ends the
// same way.
int usage() {
    std::fputs(kUsage, stderr);
    return kBadCommandLine;
}

// Accepts only text that strtod reads to its last character with a finite result: "", "12x", "inf"
// and "nan" fail, while strtod's own forms such as leading spaces or "1e3" pass.
bool parseNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

// Takes a finite number with no fractional part inside [low, high]: "3.0" gives 3, while "3.5" and
// "1e9" fail. The check runs on the double before the cast, so an out-of-range value never reaches
// int32_t.
bool parseWhole(const char* text, int32_t low, int32_t high, int32_t& value) {
    double number = 0;
    if (!parseNumber(text, number) || number != std::floor(number) || number < low || number > high) return false;
    value = static_cast<int32_t>(number);
    return true;
}

// "1,3,5-8": 1-based channel numbers into bits 0..31.
bool parseChannelList(const char* text, uint32_t& channels) {
    channels = 0;
    const std::string list = text;
    size_t at = 0;
    // Runs once per comma-separated item, and the last item ends at the string's end. An empty
    // string or a trailing comma yields an empty item, which parseWhole rejects, so both "" and
    // "1," are refused.
    while (at <= list.size()) {
        const size_t comma = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, comma - at);
        const size_t dash = item.find('-');
        int32_t first = 0;
        int32_t last = 0;
        // With no dash the item is one channel. With a dash both ends must be 1..32 and in order,
        // so "5-8" passes, while "8-5" and "3-" fail.
        if (dash == std::string::npos) {
            if (!parseWhole(item.c_str(), 1, 32, first)) return false;
            last = first;
        } else if (!parseWhole(item.substr(0, dash).c_str(), 1, 32, first) ||
                   !parseWhole(item.substr(dash + 1).c_str(), 1, 32, last) || last < first) {
            return false;
        }
        // Channel c sets bit c - 1, so "1,3,5-8" gives bits 0, 2 and 4..7, that is 0xF5. A
        // repeated channel only sets the same bit again.
        for (int32_t c = first; c <= last; ++c) channels |= 1u << (c - 1);
        at = comma + 1;
    }
    return true;
}

enum class Command { kInfo, kRender, kPlay };

// --start and --loops go with every command, --json only with info, and --rate, --format and
// --stems only with render; the rest go with render and play. Any other word is refused, including
// a stray extra positional argument.
bool allowed(Command command, const std::string& option) {
    if (option == "--start" || option == "--loops") return true;
    if (option == "--json") return command == Command::kInfo;
    if (option == "--rate" || option == "--format" || option == "--stems") return command == Command::kRender;
    return command != Command::kInfo &&
        (option == "--seconds" || option == "--mute" || option == "--solo" || option == "--stereo-separation" ||
         option == "--gain");
}

// Reads the options after the positional arguments; false on anything unknown or out of range.
bool parseOptions(int argc, char** argv, int first, Command command, Options& options) {
    bool loopsGiven = false;
    for (int i = first; i < argc; ++i) {
        const std::string option = argv[i];
        if (!allowed(command, option)) return false;
        if (option == "--json") {
            options.json = true;
            continue;
        }
        // Every option except --json takes the next argument as its value, so an option given last
        // with no value fails the whole line.
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        double number = 0;
        bool good = true;
        if (option == "--seconds") {
            // The value is stored before its range check, but a bad one turns good false and the
            // whole parse fails.
            good = parseNumber(value, number) && number >= 0 && number <= 24 * 3600;
            options.seconds = number;
            options.secondsGiven = true;
        } else if (option == "--rate") {
            good = parseWhole(value, 8000, 192000, options.rate);
        } else if (option == "--start") {
            good = parseWhole(value, 0, 255, options.startOrder);
        } else if (option == "--loops") {
            good = parseWhole(value, 1, 1000, options.loops);
            // loopsGiven records only that --loops appeared, so even "--loops 1", the default,
            // clashes with --seconds in the check below.
            loopsGiven = true;
        } else if (option == "--mute") {
            good = parseChannelList(value, options.muted);
        } else if (option == "--solo") {
            good = parseChannelList(value, options.soloed);
        } else if (option == "--stereo-separation") {
            good = parseNumber(value, options.separationPercent) && options.separationPercent >= 0 &&
                options.separationPercent <= 200;
        } else if (option == "--gain") {
            good = parseNumber(value, options.gainDb) && options.gainDb >= -96 && options.gainDb <= 48;
        } else if (option == "--format") {
            good = std::strcmp(value, "wav") == 0 || std::strcmp(value, "raw") == 0;
            // Any value other than "raw" leaves kWav, including a rejected value, which good has
            // already failed.
            options.format = std::strcmp(value, "raw") == 0 ? OutputFormat::kRaw : OutputFormat::kWav;
        } else if (option == "--stems") {
            options.stemsDirectory = value;
            good = !options.stemsDirectory.empty();
        }
        if (!good) return false;
    }
    // A length in seconds and a number of passes contradict each other.
    return !(options.secondsGiven && loopsGiven);
}

// Names a sample's loop mode for both info outputs; any value other than the two known modes reads
// "none".
const char* loopModeName(uint8_t mode) {
    switch (mode) {
    case kLoopForward: return "forward";
    case kLoopPingPong: return "ping-pong";
    default: return "none";
    }
}

std::string jsonString(const char* text) {
    std::string quoted = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u == '"' || u == '\\') {
            quoted += '\\';
            quoted += *c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            quoted += escaped;
        } else {
            quoted += *c;
        }
    }
    return quoted + "\"";
}

// Clamps the stored count into 0..16 before it bounds a loop over samples: -1 gives 0, and 20
// gives 16.
int instrumentSampleCount(const Instrument& instrument) {
    return instrument.sampleCount < 0 ? 0 : (instrument.sampleCount > 16 ? 16 : instrument.sampleCount);
}

void printInfoText(const Song* song, const SongLength& length, const Options& options) {
    std::printf("channels %d\n", song->channelCount);
    std::printf("song length %d\n", song->songLength);
    std::printf("restart position %d\n", song->restartPosition);
    std::printf("patterns %u\n", static_cast<unsigned>(song->patternCount));
    std::printf("instruments %d\n", song->instrumentCount);
    for (int32_t i = 0; i < song->instrumentCount; ++i) {
        const Instrument& instrument = song->instruments[i];
        // This line prints the stored count unclamped, while the sample lines below follow the
        // clamped count and skip empty slots, so the two can differ.
        std::printf("instrument %d: %d samples\n", i + 1, instrument.sampleCount);
        for (int32_t s = 0; s < instrumentSampleCount(instrument); ++s) {
            const Sample* sample = instrument.samples[s];
            if (sample == nullptr) continue;
            std::printf("  sample %d: %u frames, loop %s, %u-bit%s\n", s + 1, sample->length,
                        loopModeName(sample->loopMode), static_cast<unsigned>(sample->storedBits),
                        sample->compressed ? ", ogg" : "");
        }
    }
    // Frames are counted at kShowMixRate, because infoCommand measures at that rate; at 44100 Hz,
    // 441000 frames read 10.000 s.
    const double seconds = static_cast<double>(length.frames) / kShowMixRate;
    // When no repeat was found, the measured frames are only a lower bound, hence "more than".
    if (length.endless) {
        std::printf("duration more than %.3f s (no repeat found)\n", seconds);
    } else {
        std::printf("duration %.3f s%s, then repeats from order %d row %d\n", seconds,
                    options.loops > 1 ? " for the passes asked" : "", length.repeatOrder, length.repeatRow);
    }
}

// Builds the JSON by hand; each list puts its separator before every element except the first, so
// no trailing comma appears.
void printInfoJson(const char* path, const Song* song, const SongLength& length, const Options& options) {
    std::printf("{\n  \"file\": %s,\n", jsonString(path).c_str());
    std::printf("  \"channels\": %d,\n  \"songLength\": %d,\n  \"restartPosition\": %d,\n", song->channelCount,
                song->songLength, song->restartPosition);
    // linearFrequencies reports bit 0 of the song's flags.
    std::printf("  \"patterns\": %u,\n  \"linearFrequencies\": %s,\n  \"speed\": %d,\n  \"bpm\": %d,\n",
                static_cast<unsigned>(song->patternCount), (song->flags & 1) ? "true" : "false", song->defaultTempo,
                song->defaultBpm);
    std::printf("  \"orders\": [");
    // Lists at most 256 order entries, however large songLength is.
    for (int32_t i = 0; i < song->songLength && i < 256; ++i) std::printf("%s%u", i ? ", " : "", song->orderTable[i]);
    std::printf("],\n  \"instruments\": [");
    for (int32_t i = 0; i < song->instrumentCount; ++i) {
        const Instrument& instrument = song->instruments[i];
        std::printf("%s\n    {\"number\": %d, \"samples\": [", i ? "," : "", i + 1);
        bool first = true;
        for (int32_t s = 0; s < instrumentSampleCount(instrument); ++s) {
            const Sample* sample = instrument.samples[s];
            // first tracks printed samples rather than s, because empty slots are skipped and the
            // first printed sample may not be slot 1.
            if (sample == nullptr) continue;
            std::printf("%s{\"number\": %d, \"frames\": %u, \"loop\": \"%s\", \"bits\": %u, \"ogg\": %s}",
                        first ? "" : ", ", s + 1, sample->length, loopModeName(sample->loopMode),
                        static_cast<unsigned>(sample->storedBits), sample->compressed ? "true" : "false");
            first = false;
        }
        std::printf("]}");
    }
    // The closing bracket gets its own indented line only after at least one instrument, so a song
    // with no instruments prints "[]".
    std::printf("%s],\n", song->instrumentCount > 0 ? "\n  " : "");
    std::printf("  \"start\": %d,\n  \"loops\": %d,\n", options.startOrder, options.loops);
    std::printf("  \"durationSeconds\": %.3f,\n  \"endless\": %s,\n", static_cast<double>(length.frames) / kShowMixRate,
                length.endless ? "true" : "false");
    if (length.endless) {
        std::printf("  \"repeatsAt\": null\n}\n");
    } else {
        std::printf("  \"repeatsAt\": {\"order\": %d, \"row\": %d}\n}\n", length.repeatOrder, length.repeatRow);
    }
}

// Measures from the --start position over the --loops passes at the show's rate, whatever --rate
// says. The song is freed on both paths after a successful load; a failed load has already been
// reported by loadOrComplain.
int infoCommand(const char* path, const Options& options) {
    Song* song = loadOrComplain(path);
    if (song == nullptr) return kFailed;
    if (!optionsFitSong(options, song)) {
        freeSong(song);
        return kBadCommandLine;
    }
    const SongLength length = measureSong(song, kShowMixRate, startPosition(song, options.startOrder), options.loops);
    if (options.json) {
        printInfoJson(path, song, length, options);
    } else {
        printInfoText(song, length, options);
    }
    freeSong(song);
    return kDone;
}

}  // namespace

Song* loadOrComplain(const char* path) {
    XmLoadReport report;
    Song* song = loadModule(ArchivePlaces{}, path, &report);
    // Prints one line with the path and the reason taken from the load report, and passes the null
    // on to the caller.
    if (song == nullptr)
        std::fprintf(stderr, "meadow-xm: cannot load module %s: %s\n", path, describeXmLoadFailure(report.failure));
    return song;
}

uint32_t audibleChannels(const Options& options, int32_t channelCount) {
    // A count of 32 or more takes every bit, since 1u << 32 is undefined; 8 channels give 0xFF.
    const uint32_t present = channelCount >= 32 ? ~0u : (1u << channelCount) - 1;
    // No solo list means every channel. For example, solo "1,2" and mute "2" on 8 channels leave
    // 0x1, channel 1 alone.
    const uint32_t chosen = options.soloed != 0 ? options.soloed : ~0u;
    return chosen & ~options.muted & present;
}

bool optionsFitSong(const Options& options, const Song* song) {
    const int32_t channels = song->channelCount;
    // Here a zero or negative channel count gives an empty mask, so any mute or solo is refused
    // for such a song.
    const uint32_t present = channels >= 32 ? ~0u : (channels <= 0 ? 0u : (1u << channels) - 1);
    // Any listed channel beyond the song's count fails: a 4-channel song has mask 0xF, so "--mute
    // 5" (bit 4) is refused.
    if (((options.muted | options.soloed) & ~present) != 0) {
        std::fprintf(stderr, "meadow-xm: the song has %d channels\n", channels);
        return false;
    }
    // Order 0 is always accepted, even for a song with no order positions, since startPosition
    // returns it without measuring.
    if (options.startOrder >= song->songLength && options.startOrder != 0) {
        std::fprintf(stderr, "meadow-xm: the song has %d order positions (0..%d)\n", song->songLength,
                     song->songLength - 1);
        return false;
    }
    return true;
}

SongPosition startPosition(Song* song, int32_t order) {
    if (order == 0) return {0, 0};
    // For any other order, the whole song is measured once from its start, in one pass at the
    // show's rate, to learn where that order is first reached.
    const SongLength whole = measureSong(song, kShowMixRate, {0, 0}, 1);
    // An order reached in that playthrough (frame >= 0) takes the position recorded there, and an
    // order never reached falls back to the bare order; either way the row is forced to 0.
    SongPosition position = whole.orders[order].frame >= 0 ? whole.orders[order].position : SongPosition{order, 0};
    position.row = 0;
    return position;
}

// --help and --version must stand alone, and each command needs FILE before its options. An
// unknown command or any rejected option ends in the usage text with status 2.
int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return kDone;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("meadow-xm %s\n", MEADOW_VERSION);
        return kDone;
    }
    if (argc < 3) return usage();
    const std::string command = argv[1];
    Options options;
    if (command == "info" && parseOptions(argc, argv, 3, Command::kInfo, options)) {
        return infoCommand(argv[2], options);
    }
    // Render's options begin after FILE and OUT, at argv[4]; argc >= 4 makes sure OUT exists.
    if (command == "render" && argc >= 4 && parseOptions(argc, argv, 4, Command::kRender, options)) {
        return renderCommand(argv[2], argv[3], options);
    }
    if (command == "play" && parseOptions(argc, argv, 3, Command::kPlay, options)) {
        return playCommand(argv[2], options);
    }
    return usage();
}
