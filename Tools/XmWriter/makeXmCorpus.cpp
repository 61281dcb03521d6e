// Writes the XM fuzzer's seed modules: a few tiny modules covering packed patterns,
// 8- and 16-bit samples with loops, envelopes, an empty instrument and an Ogg sample.
//   meadow_xmcorpus <folder>      (the committed seeds live in Tests/Xm/corpus)
#include <cmath>
#include <cstdio>
#include <string>

#include "XmWriter/xmWriter.h"

namespace {

// One channel plays a single two-row pattern, whose entries are written as at(row, channel). The
// 8-bit sample's forward loop starts at 0 and spans all 12 points.
XmSongDesc tiny() {
    XmSongDesc song;
    song.channels = 1;
    song.orders = {0};
    XmPatternDesc& pattern = song.addPattern(2);
    pattern.at(0, 0) = {49, 1, 0x40, 0, 0};
    pattern.at(1, 0) = {97, 0, 0, kEffectSpeedTempo, 3};
    XmSampleDesc& sample = song.addInstrument("a").addSample8({0, 40, 80, 120, 80, 40, 0, -40, -80, -120, -80, -40});
    sample.loopMode = kXmLoopForward;
    sample.loopStart = 0;
    sample.loopLength = 12;
    return song;
}

// Four channels; the order list plays pattern 1, then 0, then 1 again, and restarts at position 1.
XmSongDesc envelopes() {
    XmSongDesc song;
    song.channels = 4;
    song.orders = {1, 0, 1};
    song.restart = 1;
    XmPatternDesc& first = song.addPattern(4);
    for (int c = 0; c < 4; ++c)
        first.at(c, c) = {uint8_t(37 + c * 5), uint8_t(1 + c % 2), 0, uint8_t(c), 0x21};  // effects 0..3
    // Pattern 1 has three rows, and its only entry sits in row 2 of channel 3.
    song.addPattern(3).at(2, 3) = {60, 2, 0x10, kEffectVolumeSlide, 0x0F};
    XmInstrumentDesc& pad = song.addInstrument("pad");
    pad.volumeEnvelope = {{{0, 0}, {4, 64}, {12, 32}, {30, 0}}, 2, 1, 2, 0x07};
    pad.panningEnvelope = {{{0, 0}, {10, 64}}, 0, 0, 1, 0x05};
    pad.vibratoType = 1;
    pad.vibratoSweep = 2;
    pad.vibratoDepth = 3;
    pad.vibratoRate = 20;
    pad.fadeout = 0x80;
    std::vector<int16_t> wave;
    for (int i = 0; i < 32; ++i) wave.push_back(int16_t(std::lround(15000 * std::sin(i * 0.19635))));
    XmSampleDesc& sample = pad.addSample(wave);
    // The ping-pong loop covers points 8 to 23 of the 32-point wave, so it lies wholly inside the
    // sample.
    sample.loopMode = kXmLoopPingPong;
    sample.loopStart = 8;
    sample.loopLength = 16;
    sample.relativeNote = 12;
    sample.finetune = -20;
    song.addInstrument("empty").fullHeaderWhenEmpty = true;
    return song;
}

XmSongDesc ogg() {
    XmSongDesc song;
    song.channels = 2;
    song.orders = {0};
    // The single row plays one note on the second channel and leaves the first silent.
    song.addPattern(1).at(0, 1) = {49, 1, 0, 0, 0};
    std::vector<int16_t> wave;
    for (int i = 0; i < 256; ++i) wave.push_back(int16_t(std::lround(9000 * std::sin(i * 0.3))));
    XmSampleDesc& sample = song.addInstrument("ogg").addSample(wave);
    sample.ogg = true;
    sample.oggQuality = -0.1f;
    sample.oggRate = 8000;
    sample.loopMode = kXmLoopForward;
    sample.loopStart = 64;
    // The loop runs over points 64 to 191, inside the 256-point wave.
    sample.loopLength = 128;
    return song;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // All three modules are built before the first file is written. Each goes to folder/name, and
    // the first failed write ends the run with status 1.
    const std::pair<const char*, XmSongDesc> seeds[] = {
        {"tiny.xm", tiny()}, {"envelopes.xm", envelopes()}, {"ogg.xm", ogg()}};
    for (const auto& [name, song] : seeds) {
        if (!writeXmFile(song, (folder + "/" + name).c_str())) {
            std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name);
            return 1;
        }
    }
    return 0;
}
