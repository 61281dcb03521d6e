// The score of "laubwald": chords, bass, arpeggios, drums, rain and melodies placed on
// the rows where the show's acts begin.
#include "laubwald.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "Show/timeline.h"
#include "Xm/Xm.h"
#include "laubwaldInstruments.h"

namespace {

enum Channel {
    kLead,
    kPad1,
    kPad2,
    kPad3,
    kBassChannel,
    kArpeggio,
    kKickChannel,
    kShakerChannel,
    kRainChannel,
    kCounter,
    kChannelCount
};

constexpr uint8_t kKeyOff = 97;

// Where the acts begin, in rows: the show's timeline at kLaubwaldRowsPerSecond. The fire
// and the ashes fill more than one 64-row pattern each. The closing chord starts a second
// ahead of the bands so that it has let go by the end, and the song lasts a second longer
// than the show so that it never starts over while the show runs.
constexpr int rowAt(double seconds) { return int(seconds * kLaubwaldRowsPerSecond); }
constexpr int kOpening = 0, kRainAct = rowAt(kRainStart), kGrowth = rowAt(kGrowthStart),
              kLeafFall = rowAt(kLeafFallStart), kFireA = rowAt(kFireStart), kFireB = kFireA + 64, kFireC = kFireB + 64,
              kSmoke = rowAt(kSmokeStart), kAshesA = rowAt(kAshesStart), kAshesB = kAshesA + 64,
              kClose = rowAt(kClosingStart) - kLaubwaldRowsPerSecond, kEnd = rowAt(kShowEnd) + kLaubwaldRowsPerSecond;
constexpr bool onWholeRows(std::initializer_list<double> times) {
    for (double seconds : times)
        if (rowAt(seconds) != seconds * kLaubwaldRowsPerSecond) return false;
    return true;
}
static_assert(onWholeRows({kRainStart, kGrowthStart, kLeafFallStart, kFireStart, kSmokeStart, kAshesStart,
                           kClosingStart, kShowEnd}),
              "every act starts on a row");
static_assert(kFireC < kSmoke && kAshesB < kClose, "the acts' extra patterns fit inside them");
constexpr int kActStarts[] = {kOpening, kRainAct, kGrowth, kLeafFall, kFireA, kFireB,
                              kFireC,   kSmoke,   kAshesA, kAshesB,   kClose, kEnd};
// The leaf's act is written into a full 64-row pattern and cut short by a break.
constexpr int kBrokenAct = 3;

[[noreturn]] void compositionError(const char* what, int row, int channel) {
    std::fprintf(stderr, "laubwald: %s at row %d, channel %d\n", what, row, channel);
    std::abort();
}

// Parses "C-4", "F#5"; XM numbers notes from C-0 = 1.
uint8_t noteNumber(const char* text) {
    static const char* names[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    for (int semitone = 0; semitone < 12; ++semitone)
        if (std::strncmp(text, names[semitone], 2) == 0 && text[2] >= '0' && text[2] <= '7')
            return uint8_t((text[2] - '0') * 12 + semitone + 1);
    compositionError("bad note name", 0, 0);
}

struct Chord {
    int row;
    const char* pad[3];
    const char* bass;
    bool major;  // for the arpeggio's third
};

// The harmony, one entry per chord change.
const Chord kChords[] = {
    {kOpening, {"A-3", "C-4", "E-4"}, nullptr, false}, {kRainAct, {"A-3", "C-4", "E-4"}, "A-1", false},
    {48, {"A-3", "C-4", "E-4"}, "F-1", true},          {64, {"G-3", "B-3", "D-4"}, "G-1", true},
    {kGrowth, {"G-3", "C-4", "E-4"}, "C-2", true},     {96, {"G-3", "B-3", "D-4"}, "B-1", true},
    {112, {"A-3", "C-4", "E-4"}, "A-1", false},        {128, {"A-3", "C-4", "F-4"}, "F-1", true},
    {kLeafFall, {"A-3", "C-4", "E-4"}, "F-1", true},   {152, {"G-3", "B-3", "D-4"}, "E-1", false},
    {168, {"F-3", "A-3", "C-4"}, "D-2", false},        {kFireA, {"A-3", "C-4", "E-4"}, "A-1", false},
    {192, {"A-3", "C-4", "E-4"}, "G-1", false},        {208, {"A-3", "C-4", "F-4"}, "F-1", true},
    {224, {"G-3", "B-3", "D-4"}, "G-1", true},         {kFireB, {"A-3", "C-4", "E-4"}, "A-1", false},
    {256, {"G-3", "C-4", "E-4"}, "C-2", true},         {272, {"A-3", "C-4", "F-4"}, "F-1", true},
    {288, {"G#3", "B-3", "E-4"}, "E-1", true},         {kFireC, {"A-3", "E-4", "A-4"}, "A-1", false},
    {320, {"A-3", "C-4", "F-4"}, "F-1", true},         {336, {"A-3", "D-4", "F-4"}, "D-2", false},
    {352, {"G#3", "B-3", "E-4"}, "E-1", true},         {kSmoke, {"A-3", "C-4", "E-4"}, "A-1", false},
    {376, {"A-3", "D-4", "F-4"}, "D-2", false},        {392, {"A-3", "C-4", "F-4"}, "F-1", true},
    {408, {"G-3", "B-3", "E-4"}, "E-1", false},        {424, {"A-3", "C-4", "E-4"}, "A-1", false},
    {kAshesA, {"A-3", "C-4", "F-4"}, "F-1", true},     {456, {"G-3", "C-4", "E-4"}, "C-2", true},
    {472, {"G-3", "B-3", "D-4"}, "G-1", true},         {488, {"A-3", "C-4", "E-4"}, "A-1", false},
    {kAshesB, {"A-3", "C-4", "F-4"}, "F-1", true},     {520, {"G-3", "C-4", "E-4"}, "C-2", true},
    {536, {"A-3", "D-4", "F-4"}, "D-2", false},        {552, {"G#3", "B-3", "E-4"}, "E-1", true},
    {kClose, {"A-3", "C-4", "E-4"}, "A-1", false},
};

int chordEnd(size_t index) { return index + 1 < std::size(kChords) ? kChords[index + 1].row : kEnd; }

class Score {
public:
    Score() : cells_(size_t(kEnd) * kChannelCount) {}

    XmCell& at(int row, int channel) {
        if (row < 0 || row >= kEnd || channel < 0 || channel >= kChannelCount)
            compositionError("outside the song", row, channel);
        return cells_[size_t(row) * kChannelCount + size_t(channel)];
    }

    void note(int row, int channel, uint8_t note, uint8_t instrument, int volume) {
        XmCell& cell = at(row, channel);
        cell.note = note;
        cell.instrument = note == kKeyOff ? 0 : instrument;
        if (volume >= 0) setVolume(row, channel, volume);
    }
    void setVolume(int row, int channel, int volume) { at(row, channel).volume = uint8_t(0x10 + std::min(volume, 64)); }
    void effect(int row, int channel, uint8_t effect, uint8_t parameter) {
        XmCell& cell = at(row, channel);
        if (cell.effect != 0 || cell.parameter != 0) compositionError("two effects in one cell", row, channel);
        cell.effect = effect;
        cell.parameter = parameter;
    }
    bool effectFree(int row, int channel) { return at(row, channel).effect == 0 && at(row, channel).parameter == 0; }

    // A melodic line from tokens "NOTE:ROWS" ("C-5:8"), with "---" for a rest and "==="
    // for a key off. "~" before a note glides into it (tone portamento); "vNN" after the
    // length sets that note's volume. Notes of six rows or more get a vibrato after their
    // onset when `vibrato` is not 0. Returns the row after the line.
    int line(int channel, int row, uint8_t instrument, int volume, const char* text, uint8_t vibrato = 0,
             uint8_t glideSpeed = 0x20) {
        const char* p = text;
        while (*p) {
            while (*p == ' ' || *p == '|') ++p;
            if (!*p) break;
            bool glide = *p == '~';
            if (glide) ++p;
            char name[4] = {p[0], p[1], p[2], 0};
            if (p[3] != ':') compositionError("bad token", row, channel);
            char* after = nullptr;
            int rows = int(std::strtol(p + 4, &after, 10));
            int noteVolume = volume;
            if (*after == 'v') noteVolume = int(std::strtol(after + 1, &after, 10));
            p = after;
            if (std::strcmp(name, "---") == 0) {
            } else if (std::strcmp(name, "===") == 0) {
                note(row, channel, kKeyOff, 0, -1);
            } else {
                note(row, channel, noteNumber(name), instrument, noteVolume);
                if (glide) {
                    for (int r = 0; r < std::min(rows, 4); ++r)
                        effect(row + r, channel, kEffectTonePortamento, r == 0 ? glideSpeed : 0);
                } else if (vibrato && rows >= 6) {
                    for (int r = 2; r < rows; ++r) effect(row + r, channel, kEffectVibrato, vibrato);
                }
            }
            row += rows;
        }
        return row;
    }

    std::vector<XmCell> cells_;
};

// Pads hold the chord; a voice is struck again only where its note changes.
void writePads(Score& score) {
    const char* sounding[3] = {nullptr, nullptr, nullptr};
    for (size_t c = 0; c < std::size(kChords); ++c) {
        const Chord& chord = kChords[c];
        int volume = chord.row < kGrowth ? 36
            : chord.row < kLeafFall      ? 40
            : chord.row < kFireA         ? 32
            : chord.row < kFireB         ? 34
            : chord.row < kFireC         ? 40
            : chord.row < kSmoke         ? 46
            : chord.row < kAshesA        ? 36
                                         : 32;
        for (int voice = 0; voice < 3; ++voice) {
            int channel = kPad1 + voice;
            if (!sounding[voice] || std::strcmp(sounding[voice], chord.pad[voice]) != 0) {
                score.note(chord.row, channel, noteNumber(chord.pad[voice]), kPad, volume);
                sounding[voice] = chord.pad[voice];
            } else {
                score.setVolume(chord.row, channel, volume);
            }
        }
    }
    // The opening swells out of silence, one fine step a row.
    for (int voice = 0; voice < 3; ++voice) {
        score.setVolume(kOpening, kPad1 + voice, 6);
        for (int row = 1; row < kRainAct; ++row)
            score.effect(row, kPad1 + voice, kEffectExtended, extendedParameter(kExtendedFineVolumeUp, 1));
    }
    // The last chord lets go and fades.
    for (int voice = 0; voice < 3; ++voice) score.note(600, kPad1 + voice, kKeyOff, 0, -1);
}

void writeBass(Score& score) {
    for (size_t c = 0; c < std::size(kChords); ++c) {
        const Chord& chord = kChords[c];
        if (!chord.bass) continue;
        uint8_t root = noteNumber(chord.bass);
        int end = chordEnd(c);
        if (chord.row >= kFireA && chord.row < kSmoke) {
            // The fire's pulse: eighths bouncing between root and octave, growing louder.
            int volume = chord.row < kFireB ? 38 : chord.row < kFireC ? 44 : 50;
            for (int row = chord.row; row < end; row += 2)
                score.note(row, kBassChannel, uint8_t(root + ((row / 2) % 4 == 2 ? 12 : 0)), kBass,
                           volume - ((row / 2) % 2) * 8);
        } else if (chord.row >= kGrowth && chord.row < kLeafFall) {
            score.note(chord.row, kBassChannel, root, kBass, 40);
            if (end - chord.row >= 16) score.note(chord.row + 8, kBassChannel, uint8_t(root + 7), kBass, 34);
        } else {
            score.note(chord.row, kBassChannel, root, kBass, chord.row < kGrowth ? 30 : 34);
        }
    }
    score.note(600, kBassChannel, kKeyOff, 0, -1);
}

// Plucked broken chords, panned from side to side; in the fire a shimmering square arpeggio.
void writeArpeggios(Score& score) {
    static const int rolling[8] = {0, 1, 2, 3, 2, 1, 0, 1};
    for (size_t c = 0; c < std::size(kChords); ++c) {
        const Chord& chord = kChords[c];
        int end = chordEnd(c);
        if (chord.row < kRainAct || chord.row >= kClose) continue;
        if (chord.row >= kFireA && chord.row < kSmoke) {
            int volume = chord.row < kFireB ? 18 : chord.row < kFireC ? 24 : 30;
            score.note(chord.row, kArpeggio, uint8_t(noteNumber(chord.pad[0]) + 12), kSquare, volume);
            uint8_t shape = chord.major ? 0x47 : 0x37;
            for (int row = chord.row; row < end; ++row) score.effect(row, kArpeggio, kEffectArpeggio, shape);
            continue;
        }
        int step = (chord.row >= kLeafFall && chord.row < kFireA) || chord.row >= kSmoke ? 4 : 2;
        int volume = chord.row < kGrowth ? 26 : chord.row < kLeafFall ? 30 : chord.row < kSmoke ? 22 : 20;
        for (int row = chord.row, i = 0; row < end; row += step, ++i) {
            int tone = rolling[i % 8];
            uint8_t note =
                tone == 3 ? uint8_t(noteNumber(chord.pad[0]) + 24) : uint8_t(noteNumber(chord.pad[tone]) + 12);
            score.note(row, kArpeggio, note, kPluck, volume - (i % 2) * 4);
            score.effect(row, kArpeggio, kEffectSetPan, i % 2 ? 0xB0 : 0x50);
        }
    }
}

void writeDrums(Score& score) {
    auto kick = [&](int row, int volume) { score.note(row, kKickChannel, noteNumber("C-4"), kKick, volume); };
    auto shake = [&](int row, int volume) { score.note(row, kShakerChannel, noteNumber("C-4"), kShaker, volume); };
    for (int bar = 96; bar < kLeafFall; bar += 16) {  // growth: a gentle heartbeat starts
        kick(bar, 28);
        if (bar + 8 < kLeafFall) kick(bar + 8, 24);
        shake(bar + 4, 14);
        if (bar + 12 < kLeafFall) shake(bar + 12, 14);
    }
    for (int bar = kFireA; bar < kSmoke; bar += 16) {
        bool b = bar >= kFireB, c = bar >= kFireC;
        int kickVolume = c ? 50 : b ? 42 : 34;
        for (int beat = 0; beat < 16; beat += 4) {
            if (bar + beat >= kSmoke) break;
            if (b || beat % 8 == 0) kick(bar + beat, kickVolume - (beat % 8 ? 6 : 0));
        }
        if (c && bar + 14 < kSmoke) kick(bar + 14, 24);
        if (bar >= 208) {
            for (int row = 2 - (b ? 2 : 0); row < 16; row += (b ? 2 : 4)) {
                if (bar + row >= kSmoke || score.at(bar + row, kShakerChannel).note) continue;
                shake(bar + row, (c ? 30 : b ? 24 : 18) - ((row % 4) ? 8 : 0));
                // Short, dry hits: cut the shaker after two ticks.
                score.effect(bar + row, kShakerChannel, kEffectExtended, extendedParameter(kExtendedNoteCut, 2));
            }
        }
    }
    // The last half bar of the fire rolls into the smoke.
    for (int row : {353, 355, 356, 357, 358, 359}) kick(row, 30 + (row - 352) * 3);
    for (int bar = kSmoke; bar < 408; bar += 16) {  // a tired heartbeat under the smoke
        kick(bar, 28);
        kick(bar + 3, 18);
    }
}

// Rain: fades in with the cloud's rain, out when it stops, and back for the second rain.
void writeRain(Score& score) {
    for (auto [start, stop, peakSlides] : {std::tuple{kRainAct, kGrowth, 8}, std::tuple{kSmoke, kAshesA, 6}}) {
        score.note(start, kRainChannel, noteNumber("C-4"), kRain, 0);
        for (int r = 0; r < peakSlides; ++r) score.effect(start + r, kRainChannel, kEffectVolumeSlide, 0x10);
        for (int r = 0; r < 10; ++r) score.effect(stop - 4 + r, kRainChannel, kEffectVolumeSlide, 0x01);
        score.note(stop + 10, kRainChannel, kKeyOff, 0, -1);
    }
}

void writeMelodies(Score& score) {
    // Opening and first rain: single bell drops.
    score.line(kLead, kOpening, kBell, 30, "E-5:12 B-4:12 A-4:8");
    score.line(kLead, kRainAct, kBell, 22, "---:8 E-5:10 C-5:6 ---:8 D-5:8 B-4:8");
    // Growth: the theme.
    score.line(kLead, kGrowth, kBell, 46,
               "E-5:6 D-5:2 E-5:4 G-5:4 | D-5:8 B-4:4 G-4:4 | C-5:4 B-4:4 A-4:4 E-5:4 | C-5:8");
    // The leaf lets go and tumbles down, gliding from note to note.
    score.line(kLead, kLeafFall, kFlute, 44, "C-6:6 ~A-5:2 B-5:4 ~G-5:4 | A-5:6 ~F-5:2 G-5:4 ~E-5:4 | F-5:4 ~D-5:4",
               0x52, 0x06);
    score.line(kCounter, kLeafFall, kBell, 22, "---:4 E-5:12 ---:4 D-5:12 C-5:8");
    // Fire: the flute climbs, with more and more vibrato.
    score.line(kLead, kFireA, kFlute, 40,
               "A-4:12 B-4:2 C-5:2 | E-5:8 D-5:4 C-5:4 | C-5:8 A-4:4 C-5:4 | D-5:8 B-4:4 G-4:4", 0x42);
    score.line(kLead, kFireB, kFlute, 48,
               "E-5:12 D-5:2 E-5:2 | G-5:8 F-5:4 E-5:4 | F-5:8 E-5:4 D-5:4 | E-5:8 D-5:4 B-4:4", 0x53);
    int last = score.line(kLead, kFireC, kFlute, 56, "~A-5:12 G-5:2 A-5:2 | C-6:8 B-5:4 A-5:4 | F-5:8 E-5:4 D-5:4",
                          0x64, 0x0C);
    // ... and sighs down as the tree turns grey.
    score.note(last, kLead, noteNumber("E-5"), kFlute, 56);
    for (int r = 2; r < 8; ++r) score.effect(last + r, kLead, kEffectPortamentoDown, 0x03);
    score.line(kCounter, kFireB, kBell, 26, "A-5:16 G-5:16 A-5:16 G#5:16");
    score.line(kCounter, kFireC, kBell, 30, "E-6:16 C-6:16 D-6:16 B-5:8");
    // A rising square bend into the climax.
    for (int r = 0; r < 8; ++r)
        if (score.effectFree(kFireC - 8 + r, kCounter))
            score.effect(kFireC - 8 + r, kCounter, kEffectPortamentoUp, 0x04);
    score.note(kFireC - 8, kCounter, noteNumber("E-4"), kSquare, 20);
    // Smoke: slow bell notes, the sound of grey.
    score.line(kLead, kSmoke, kBell, 30, "A-4:16 F-4:16 A-4:8 C-5:8 | B-4:16 A-4:16");
    // Ashes: the theme comes back, softly, and the piece closes.
    score.line(kLead, kAshesA, kBell, 34,
               "A-4:6 G-4:2 A-4:4 C-5:4 | G-4:8 E-4:4 G-4:4 | D-5:6 C-5:2 B-4:4 G-4:4 | C-5:4 B-4:4 A-4:8 |"
               " A-4:6 G-4:2 A-4:4 C-5:4 | E-5:8 G-4:4 C-5:4 | D-5:6 C-5:2 A-4:4 F-4:4 | E-4:8 G#4:4 B-4:4");
    score.line(kLead, kClose, kBell, 30, "A-4:16 E-5:16v22 B-5:16v14");
}

}  // namespace

XmSongDesc composeLaubwald() {
    XmSongDesc song;
    song.name = "laubwald";
    song.channels = kChannelCount;
    song.tempo = 6;
    song.bpm = 120;
    song.linear = true;
    song.restart = 0;
    addLaubwaldInstruments(song);

    Score score;
    writePads(score);
    writeBass(score);
    writeArpeggios(score);
    writeDrums(score);
    writeRain(score);
    writeMelodies(score);
    // Speed, tempo and full global volume at the top: the fade at the end must not
    // carry over when the song starts again.
    score.effect(0, kRainChannel, kEffectSpeedTempo, 6);
    score.effect(0, kCounter, kEffectSpeedTempo, 120);
    score.effect(0, kKickChannel, kEffectGlobalVolume, 64);
    for (int row = 604; row < kEnd; ++row) score.effect(row, kKickChannel, kEffectGlobalVolumeSlide, 0x01);

    for (int act = 0; act + 1 < int(std::size(kActStarts)); ++act) {
        int start = kActStarts[act], rows = kActStarts[act + 1] - start;
        XmPatternDesc& pattern = song.addPattern(uint16_t(act == kBrokenAct ? 64 : rows));
        for (int row = 0; row < rows; ++row)
            for (int channel = 0; channel < kChannelCount; ++channel)
                pattern.at(row, channel) = score.at(start + row, channel);
        if (act == kBrokenAct) {
            int channel = 0;
            while (pattern.at(rows - 1, channel).effect || pattern.at(rows - 1, channel).parameter) ++channel;
            pattern.at(rows - 1, channel).effect = kEffectPatternBreak;
        }
        song.orders.push_back(uint8_t(act));
    }
    return song;
}
