// meadow-xm as a user runs it: info, render with its options, stems, and bad input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "XmWriter/xmWriter.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Exit code of the tool, or -1 when it did not exit normally, plus everything it wrote to stdout
// and stderr.
struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

// Whole file as bytes. A file that cannot be opened reads as an empty string.
std::string slurp(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The command runs through the shell, with stdout and stderr sent to xmTool.out and xmTool.err in
// the working directory; every run overwrites them. Arguments are pasted in as they are, so a test
// can add its own redirection or pipe. With '| cat' these files capture cat, and the exit code is
// cat's. SDL_AUDIODRIVER=dummy keeps play away from any real device.
ToolRun runTool(const std::string& arguments) {
    const std::string command =
        std::string("SDL_AUDIODRIVER=dummy ") + MEADOW_XM_TOOL + " " + arguments + " >xmTool.out 2>xmTool.err";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp("xmTool.out"), slurp("xmTool.err")};
}

// Little-endian 32-bit field of a WAV header.
uint32_t le32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

// Lines are counted as newline characters, so a message without a final newline counts as none.
size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(XmTool, AModuleThatDoesNotLoadIsOneLineAndExitOne) {
    std::remove("never.wav");
    // Each command is tried on missing files and on a member path inside a missing archive: each
    // must exit 1, write one stderr line and leave stdout empty.
    for (const char* arguments : {"info no-such.xm", "render no-such.xm never.wav", "play no-such.xm --seconds 1",
                                  "info Missing.rar://Sounds/none.xm"}) {
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments;
        EXPECT_EQ(lineCount(run.err), 1u) << arguments << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << arguments;
    }
    // A failed render must not create its output file.
    EXPECT_FALSE(std::ifstream("never.wav").good());
}

TEST(XmTool, BadCommandLinesAreUsageErrors) {
    for (const char* arguments : {"",
                                  "info",
                                  "mix a.xm",
                                  "render a.xm",
                                  "render a.xm o.wav --seconds",
                                  "render a.xm o.wav --rate 44100.5",
                                  "render a.xm o.wav --speed 2",
                                  "play a.xm --rate 44100",
                                  "info a.xm extra",
                                  "render a.xm o.wav --loops 0",
                                  "render a.xm o.wav --seconds 1 --loops 2",
                                  "render a.xm o.wav --gain 60",
                                  "render a.xm o.wav --stereo-separation 201",
                                  "render a.xm o.wav --mute 0",
                                  "render a.xm o.wav --solo 33",
                                  "render a.xm o.wav --mute 3-2",
                                  "render a.xm o.wav --mute 1,,2",
                                  "render a.xm o.wav --format mp3",
                                  "render a.xm o.wav --start 256",
                                  "render a.xm o.wav --stems",
                                  "info a.xm --seconds 1",
                                  "info a.xm --mute 1",
                                  "play a.xm --stems d",
                                  "play a.xm --format raw",
                                  "render a.xm o.wav --json"}) {
        // Exit 2 separates usage errors from load failures. a.xm does not exist and loading it
        // would give exit 1, so each of these lines must be rejected before any module is opened.
        EXPECT_EQ(runTool(arguments).exitCode, 2) << arguments;
    }
}

// Three samples, one of each storage: 16-bit with a forward loop, 8-bit ping-pong, and
// an Ogg-Vorbis stream without a loop; the first two panned apart.
void writeToolModule(const char* path, std::vector<uint8_t> orders = {0, 1, 0}) {
    // Three channels and orders 0, 1, 0: the 8-row pattern, the 4-row one, then the first again,
    // 20 rows in one pass.
    XmSongDesc song;
    song.channels = 3;
    song.orders = std::move(orders);
    XmPatternDesc& first = song.addPattern(8);
    // One note per instrument in the first pattern, in channels 1 to 3 on rows 0, 2 and 4. The
    // second pattern plays only instrument 1.
    first.at(0, 0) = {49, 1, 0, 0, 0};
    first.at(2, 1) = {37, 2, 0, 0, 0};
    first.at(4, 2) = {61, 3, 0, 0, 0};
    song.addPattern(4).at(0, 0) = {52, 1, 0, 0, 0};
    std::vector<int16_t> tone(300);
    // Sawtooth with a period of 50 frames in steps of 800.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t((int(i) % 50 - 25) * 800);
    XmInstrumentDesc& lead = song.addInstrument("lead");
    XmSampleDesc& looped = lead.addSample(tone);
    looped.loopMode = kXmLoopForward;
    // The loop runs from frame 50 to the sample's end at 300, so this note never stops. That is
    // why a render without --seconds runs on for the whole tail limit, as the --loops test
    // expects.
    looped.loopStart = 50;
    looped.loopLength = 250;
    looped.pan = 40;
    // An 8-bit ping-pong sample of one constant value, panned to the other side from the first.
    XmSampleDesc& buzz = song.addInstrument("buzz").addSample8(std::vector<int8_t>(40, 70));
    buzz.loopMode = kXmLoopPingPong;
    buzz.loopStart = 10;
    buzz.loopLength = 30;
    buzz.pan = 220;
    XmSampleDesc& packed = song.addInstrument("packed").addSample(std::vector<int16_t>(2000, 9000));
    // Stored as an Ogg Vorbis stream; info reports it as ", ogg" and as "ogg": true.
    packed.ogg = true;
    ASSERT_TRUE(writeXmFile(song, path));
}

// The tool module's one pass: 8 + 4 + 8 rows of 6 ticks of 882 frames.
constexpr int64_t kToolModuleFrames = 20 * 6 * 882;
// The longest tail a render keeps after the song for notes still sounding: 3 s at 44100 Hz, the
// rate the expected sizes assume.
constexpr int64_t kTailLimitFrames = 3 * 44100;

TEST(XmTool, InfoListsTheModuleEverySampleAndTheDuration) {
    writeToolModule("toolModule.xm");
    const ToolRun run = runTool("info toolModule.xm");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The duration is one 20-row pass, 105840 frames, which is 2.400 s.
    EXPECT_EQ(run.out,
              "channels 3\n"
              "song length 3\n"
              "restart position 0\n"
              "patterns 2\n"
              "instruments 3\n"
              "instrument 1: 1 samples\n"
              "  sample 1: 300 frames, loop forward, 16-bit\n"
              "instrument 2: 1 samples\n"
              "  sample 1: 40 frames, loop ping-pong, 8-bit\n"
              "instrument 3: 1 samples\n"
              "  sample 1: 2000 frames, loop none, 16-bit, ogg\n"
              "duration 2.400 s, then repeats from order 0 row 0\n");
}

TEST(XmTool, InfoJsonDescribesTheModuleForScripts) {
    writeToolModule("toolModule.xm");
    // Each row is 6 ticks of 882 frames, or 0.12 s, so the 12 + 40 rows give the 6.240 s reported.
    const ToolRun run = runTool("info toolModule.xm --json --loops 3 --start 1");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // From order 1 to the song's end: 4 + 8 rows; then two whole passes of 20 rows.
    EXPECT_EQ(run.out,
              "{\n"
              "  \"file\": \"toolModule.xm\",\n"
              "  \"channels\": 3,\n"
              "  \"songLength\": 3,\n"
              "  \"restartPosition\": 0,\n"
              "  \"patterns\": 2,\n"
              "  \"linearFrequencies\": true,\n"
              "  \"speed\": 6,\n"
              "  \"bpm\": 125,\n"
              "  \"orders\": [0, 1, 0],\n"
              "  \"instruments\": [\n"
              "    {\"number\": 1, \"samples\": [{\"number\": 1, \"frames\": 300, \"loop\": \"forward\", \"bits\": 16, "
              "\"ogg\": false}]},\n"
              "    {\"number\": 2, \"samples\": [{\"number\": 1, \"frames\": 40, \"loop\": \"ping-pong\", \"bits\": 8, "
              "\"ogg\": false}]},\n"
              "    {\"number\": 3, \"samples\": [{\"number\": 1, \"frames\": 2000, \"loop\": \"none\", \"bits\": 16, "
              "\"ogg\": true}]}\n"
              "  ],\n"
              "  \"start\": 1,\n"
              "  \"loops\": 3,\n"
              "  \"durationSeconds\": 6.240,\n"
              "  \"endless\": false,\n"
              "  \"repeatsAt\": {\"order\": 0, \"row\": 0}\n"
              "}\n");
}

std::vector<int16_t> samplesOf(const std::string& bytes, size_t headerBytes = 44) {
    // Samples follow a 44-byte header and are copied into int16 values as they lie in the file. A
    // file no longer than the header gives none.
    std::vector<int16_t> samples(bytes.size() > headerBytes ? (bytes.size() - headerBytes) / 2 : 0);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + headerBytes, samples.size() * 2);
    return samples;
}

// Stereo output: two samples per frame.
int64_t framesOf(const std::string& wav) { return static_cast<int64_t>(samplesOf(wav).size() / 2); }

TEST(XmTool, RenderWritesTheSameNonSilentWaveEveryTime) {
    writeToolModule("toolModule.xm");
    ASSERT_EQ(runTool("render toolModule.xm first.wav --seconds 0.5 --rate 22050").exitCode, 0);
    ASSERT_EQ(runTool("render toolModule.xm second.wav --rate 22050 --seconds 0.5").exitCode, 0);
    const std::string first = slurp("first.wav");
    // 0.5 s at 22050 Hz is 11025 frames of two 16-bit channels, 4 bytes each, after the 44-byte
    // header. The order of the options must not change a single byte.
    ASSERT_EQ(first.size(), 44u + 11025 * 4);
    EXPECT_EQ(first, slurp("second.wav"));
    // Some byte after the header must be nonzero, so the render is not silence.
    EXPECT_NE(first.find_first_not_of('\0', 44), std::string::npos);
    for (const char* path : {"first.wav", "second.wav"}) std::remove(path);
}

// Two rows of one note: `looped` keeps it sounding past the end, otherwise a short
// sample ends within the song, or (late) a sample that outlasts the last row by a little.
void writeEndingModule(const char* path, bool looped, int noteRow, size_t sampleFrames) {
    XmSongDesc song;
    song.channels = 1;
    song.orders = {0};
    // One channel and one 2-row pattern; the note starts on noteRow.
    song.addPattern(2).at(noteRow, 0) = {49, 1, 0, 0, 0};
    std::vector<int16_t> tone(sampleFrames);
    // A square wave that changes sign every frame, so the sample is never silent while it plays.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(i % 2 ? 6000 : -6000);
    XmSampleDesc& sample = song.addInstrument("tone").addSample(tone);
    if (looped) {
        sample.loopMode = kXmLoopForward;
        // A loop as long as the whole sample keeps the note sounding.
        sample.loopLength = uint32_t(sampleFrames);
    }
    ASSERT_TRUE(writeXmFile(song, path));
}

TEST(XmTool, RenderWithoutSecondsIsTheSongAndTheFadeOfItsLastNotes) {
    // 2 rows of 6 ticks of 882 frames: 10584 frames, or 0.24 s.
    constexpr int64_t kSongFrames = 2 * 6 * 882;
    // At C-4 a sample frame lasts 44100 / 8363 output frames.
    const struct {
        const char* name;
        bool looped;
        int noteRow;
        size_t sampleFrames;
        int64_t lowest, highest;  // frames of the whole render
    } cases[] = {
        {"a note that ends within the song", false, 0, 400, kSongFrames, kSongFrames},
        {"a note that outlasts the song", false, 1, 2000, kSongFrames + 4000, kSongFrames + 5400},
        {"a note that never ends is cut", true, 0, 400, kSongFrames + kTailLimitFrames, kSongFrames + kTailLimitFrames},
    };
    // The tool reports the frames it rendered: a pipe must cost no more rendering than a file.
    setenv("MEADOW_AUDIO_STATS", "1", 1);
    // Second case: 2000 sample frames last 2000 × 44100 / 8363, about 10547 output frames, from
    // row 1 at frame 5292. The note ends near frame 15839, about 5255 past the song, inside the
    // 4000 to 5400 window. The 400-frame note lasts about 2109 frames from row 0, so that render
    // is exactly the song.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeEndingModule("ending.xm", c.looped, c.noteRow, c.sampleFrames);
        const ToolRun toFile = runTool("render ending.xm ending.wav");
        ASSERT_EQ(toFile.exitCode, 0);
        ASSERT_NE(toFile.err.find(" frames rendered"), std::string::npos) << toFile.err;
        const std::string wav = slurp("ending.wav");
        EXPECT_GE(framesOf(wav), c.lowest);
        EXPECT_LE(framesOf(wav), c.highest);
        // Bytes 40 to 43 hold the data size, which must match the bytes actually written after the
        // cut.
        EXPECT_EQ(le32(wav, 40), wav.size() - 44);  // the header rewritten for the cut
        const std::vector<int16_t> samples = samplesOf(wav);
        // Only the note that outlasts the song ends by itself. The render must stop right at its
        // last sound, so the final frame's left or right sample is nonzero.
        if (c.lowest > kSongFrames && c.lowest != c.highest) {
            EXPECT_TRUE(samples[samples.size() - 2] != 0 || samples.back() != 0) << "cut at the last sound";
        }
        if (c.looped) {  // cut while sounding: faded out over its last 50 ms, not cut off
            // Peak magnitude over count samples, starting fromEnd samples before the end.
            auto loudest = [&](size_t fromEnd, size_t count) {
                int peak = 0;
                for (size_t i = samples.size() - fromEnd; i < samples.size() - fromEnd + count; ++i)
                    peak = std::max(peak, std::abs(int(samples[i])));
                return peak;
            };
            // The last 100 frames must stay under a tenth of the peak of 1000 frames taken about
            // 0.23 s earlier, before the fade began.
            EXPECT_LT(loudest(200, 200) * 10, loudest(20000, 2000));
        }
        // A pipe cannot be rewound: the stream's header must be right from the start.
        const ToolRun toPipe = runTool("render ending.xm - 2>pipe.err | cat");
        ASSERT_EQ(toPipe.exitCode, 0);
        // Equal bytes mean the header sent up front already carried the final length. Equal stats
        // lines mean the pipe took no extra rendering.
        EXPECT_EQ(toPipe.out, wav);
        EXPECT_EQ(slurp("pipe.err"), toFile.err);
    }
    unsetenv("MEADOW_AUDIO_STATS");
    for (const char* path : {"ending.wav", "pipe.err"}) std::remove(path);
}

TEST(XmTool, RenderOfSeveralPassesRepeatsTheSong) {
    writeToolModule("toolModule.xm");
    ASSERT_EQ(runTool("render toolModule.xm once.wav").exitCode, 0);
    ASSERT_EQ(runTool("render toolModule.xm twice.wav --loops 2").exitCode, 0);
    const std::vector<int16_t> once = samplesOf(slurp("once.wav"));
    const std::vector<int16_t> twice = samplesOf(slurp("twice.wav"));
    // Counted in samples of two channels: two passes of the song plus the whole tail limit.
    ASSERT_EQ(twice.size(), 2 * kToolModuleFrames * 2 + kTailLimitFrames * 2);  // the looped note rings on
    // The first pass of the two-pass render matches the single render sample for sample.
    EXPECT_TRUE(std::equal(once.begin(), once.begin() + kToolModuleFrames * 2, twice.begin()));
    for (const char* path : {"once.wav", "twice.wav"}) std::remove(path);
}

TEST(XmTool, StartBeginsAtTheOrderPosition) {
    writeToolModule("toolModule.xm");
    // Orders {1, 0} play the 4-row pattern and then the 8-row one, the same rows the original
    // plays from order 1 to its end.
    writeToolModule("rotated.xm", {1, 0});  // the same song from its order 1 on
    // 12 rows × 6 × 882 / 44100 = 1.44 s, exactly that span; std::to_string prints it with six
    // decimals.
    const std::string seconds = " --seconds " + std::to_string(12 * 6 * 882 / 44100.0);
    ASSERT_EQ(runTool("render toolModule.xm started.wav --start 1" + seconds).exitCode, 0);
    ASSERT_EQ(runTool("render rotated.xm rotated.wav" + seconds).exitCode, 0);
    EXPECT_EQ(slurp("started.wav"), slurp("rotated.wav"));
    // Order 3 is past the song length of 3, so --start 3 is a usage error.
    EXPECT_EQ(runTool("info toolModule.xm --start 3").exitCode, 2);
    for (const char* path : {"started.wav", "rotated.wav", "rotated.xm"}) std::remove(path);
}

TEST(XmTool, StemsAddUpToTheMixAndSoloMatchesItsStem) {
    writeToolModule("toolModule.xm");
    // Writes the mix plus, in the folder stems, one WAV per channel named channel01 to channel03,
    // each as long as the mix.
    ASSERT_EQ(runTool("render toolModule.xm mix.wav --stems stems").exitCode, 0);
    const std::vector<int16_t> mix = samplesOf(slurp("mix.wav"));
    std::vector<std::vector<int16_t>> stems;
    for (const char* name : {"stems/channel01.wav", "stems/channel02.wav", "stems/channel03.wav"}) {
        stems.push_back(samplesOf(slurp(name)));
        ASSERT_EQ(stems.back().size(), mix.size()) << name;
    }
    // Each stem is rounded to 16 bits on its own, so three stems may miss the mix's own
    // rounding by up to 3 x 0.5 + 0.5 steps; 2 is the bound.
    int worst = 0;
    for (size_t i = 0; i < mix.size(); ++i) {
        const int sum = stems[0][i] + stems[1][i] + stems[2][i];
        worst = std::max(worst, std::abs(sum - mix[i]));
    }
    EXPECT_LE(worst, 2);
    // Every channel plays a note, so no stem may be all zeros.
    for (const auto& stem : stems) EXPECT_NE(std::count(stem.begin(), stem.end(), 0), std::ptrdiff_t(stem.size()));

    // Soloing and muting are the same selection as a stem, bit for bit.
    for (const char* options : {"--solo 2", "--mute 1,3", "--mute 3 --solo 1-2 --mute 1"}) {
        ASSERT_EQ(runTool(std::string("render toolModule.xm chosen.wav ") + options).exitCode, 0) << options;
        EXPECT_EQ(samplesOf(slurp("chosen.wav")), stems[1]) << options;
    }
    // Soloing and muting the same channel is allowed and leaves pure silence.
    ASSERT_EQ(runTool("render toolModule.xm none.wav --solo 2 --mute 2").exitCode, 0);
    const std::vector<int16_t> none = samplesOf(slurp("none.wav"));
    EXPECT_EQ(std::count(none.begin(), none.end(), 0), std::ptrdiff_t(none.size()));
    // The channel range is checked against the module's channel count.
    EXPECT_EQ(runTool("render toolModule.xm never.wav --mute 4").exitCode, 2);  // three channels
    for (const char* path : {"mix.wav", "chosen.wav", "none.wav", "stems/channel01.wav", "stems/channel02.wav",
                             "stems/channel03.wav", "stems"}) {
        // std::remove deletes the files and then, last in the list, the now empty stems folder.
        std::remove(path);
    }
}

TEST(XmTool, GainAndStereoSeparationShapeTheMixAfterwards) {
    writeToolModule("toolModule.xm");
    ASSERT_EQ(runTool("render toolModule.xm plain.wav --seconds 1").exitCode, 0);
    ASSERT_EQ(runTool("render toolModule.xm same.wav --seconds 1 --gain 0 --stereo-separation 100").exitCode, 0);
    // -6.0206 dB is a factor of one half, so each sample should be half of plain's, within 2 steps
    // of rounding.
    ASSERT_EQ(runTool("render toolModule.xm half.wav --seconds 1 --gain -6.0206").exitCode, 0);
    // Separation 0 puts the average of each left and right pair of plain into both channels.
    ASSERT_EQ(runTool("render toolModule.xm mono.wav --seconds 1 --stereo-separation 0").exitCode, 0);
    const std::vector<int16_t> plain = samplesOf(slurp("plain.wav"));
    // Gain 0 and separation 100 are the defaults, so the bits must be identical.
    EXPECT_EQ(samplesOf(slurp("same.wav")), plain);  // the default output bits
    const std::vector<int16_t> half = samplesOf(slurp("half.wav"));
    const std::vector<int16_t> mono = samplesOf(slurp("mono.wav"));
    ASSERT_EQ(half.size(), plain.size());
    ASSERT_EQ(mono.size(), plain.size());
    bool stereo = false;
    for (size_t i = 0; i < plain.size(); i += 2) {
        EXPECT_LE(std::abs(2 * half[i] - plain[i]), 2) << i;
        EXPECT_EQ(mono[i], mono[i + 1]) << i;
        EXPECT_LE(std::abs(2 * mono[i] - plain[i] - plain[i + 1]), 2) << i;
        stereo = stereo || plain[i] != plain[i + 1];
    }
    // If the channels were not panned apart, the mono comparison would prove nothing.
    EXPECT_TRUE(stereo) << "the module should pan its channels apart";
    for (const char* path : {"plain.wav", "same.wav", "half.wav", "mono.wav"}) std::remove(path);
}

TEST(XmTool, RawAndStandardOutputCarryTheSameSamples) {
    writeToolModule("toolModule.xm");
    ASSERT_EQ(runTool("render toolModule.xm file.wav --seconds 0.3").exitCode, 0);
    const std::string wav = slurp("file.wav");
    // '-' sends the WAV to stdout, which runTool captures in xmTool.out.
    ASSERT_EQ(runTool("render toolModule.xm - --seconds 0.3").exitCode, 0);
    EXPECT_EQ(slurp("xmTool.out"), wav);
    // Raw output through a pipe is the WAV without its 44-byte header; the exit code here is
    // cat's.
    ASSERT_EQ(runTool("render toolModule.xm - --seconds 0.3 --format raw | cat").exitCode, 0);
    EXPECT_EQ(slurp("xmTool.out"), wav.substr(44));
    // Without --seconds the render length is found while rendering. Raw and WAV files of the full
    // song must still hold the same samples.
    ASSERT_EQ(runTool("render toolModule.xm file.raw --format raw").exitCode, 0);
    ASSERT_EQ(runTool("render toolModule.xm file.wav").exitCode, 0);
    EXPECT_EQ(slurp("file.raw"), slurp("file.wav").substr(44));
    for (const char* path : {"file.wav", "file.raw"}) std::remove(path);
}

// A render written over an older, longer file (raw, a WAV, a WAV whose length is found while
// rendering) leaves exactly the new bytes, as one into a new file does.
TEST(XmTool, RenderOverALongerFileLeavesOnlyTheNewOne) {
    writeToolModule("toolModule.xm");
    // Raw of fixed length, WAV of fixed length, and WAV whose length is known only at the end.
    for (const char* options : {"--seconds 0.2 --format raw", "--seconds 0.2", ""}) {
        std::remove("fresh.out");
        ASSERT_EQ(runTool(std::string("render toolModule.xm fresh.out ") + options).exitCode, 0) << options;
        // A 30 s render leaves a file far longer than the new one.
        ASSERT_EQ(runTool("render toolModule.xm over.out --seconds 30").exitCode, 0);
        ASSERT_EQ(runTool(std::string("render toolModule.xm over.out ") + options).exitCode, 0) << options;
        const std::string fresh = slurp("fresh.out");
        EXPECT_LT(fresh.size(), 30u * 44100 * 4) << options;
        // The overwritten file must be cut to the new length rather than keep the old tail.
        EXPECT_EQ(slurp("over.out"), fresh) << options;
    }
    for (const char* path : {"fresh.out", "over.out"}) std::remove(path);
}

TEST(XmTool, HelpNamesEveryOption) {
    const ToolRun run = runTool("--help");
    EXPECT_EQ(run.exitCode, 0);
    for (const char* option :
         {"info", "render", "play", "--json", "--seconds", "--loops", "--start", "--mute", "--solo",
          "--stereo-separation", "--gain", "--rate", "--format", "--stems", "--version"}) {
        // Help goes to stdout and exits 0.
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
    const ToolRun version = runTool("--version");
    EXPECT_EQ(version.exitCode, 0);
    // rfind at position 0 checks that the version line starts with the tool name.
    EXPECT_EQ(version.out.rfind("meadow-xm ", 0), 0u) << version.out;
}

TEST(XmTool, PlayWithoutADeviceIsOneLineAndExitOne) {
    writeToolModule("toolModule.xm");
    const ToolRun run = runTool("play toolModule.xm --seconds 1");
    // Under the dummy driver that runTool sets, play is expected to fail as it does without a
    // device: exit 1 and one stderr line.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
}

TEST(XmTool, PlayWithoutATerminalStopsAtTheSongsEnd) {
    // SDL's disk driver is an output device that writes a file in real time. The module
    // lasts 0.24 s and its note ends within it: play must end by itself soon after.
    writeEndingModule("ending.xm", false, 0, 400);
    // timeout ends play with exit 124 after 30 s. Stdin is /dev/null and stdout is a file, so play
    // sees no terminal and must stop at the song's end by itself.
    const std::string command = std::string("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=playDisk.raw timeout 30 ") +
        MEADOW_XM_TOOL + " play ending.xm </dev/null >xmTool.out 2>xmTool.err";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "124: still playing after 30 s; " << slurp("xmTool.err");
    // Without a terminal, play writes no status line to stdout.
    EXPECT_TRUE(slurp("xmTool.out").empty()) << "no status line without a terminal";
    std::remove("playDisk.raw");
}

}  // namespace
