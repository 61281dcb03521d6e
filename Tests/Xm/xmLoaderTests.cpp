// The XM loader on modules made by the writer (and patched by hand where a case needs
// bytes the writer would never produce).
#include <gtest/gtest.h>

#include <cmath>

#include "Tests/Xm/xmTestSupport.h"
#include "XmWriter/xmWriter.h"

namespace {

// EXPECT_TRUE rather than ASSERT_TRUE because this helper returns a value.
std::vector<uint8_t> write(const XmSongDesc& desc, XmLayout* layout = nullptr) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(writeXm(desc, bytes, layout));
    return bytes;
}

// A one-channel module whose single pattern (rows x channels) holds the given packed bytes.
std::vector<uint8_t> moduleWithPackedData(uint16_t channels, uint16_t rows, const std::vector<uint8_t>& packed) {
    XmSongDesc desc;
    desc.channels = channels;
    desc.orders = {0};
    desc.addPattern(rows);
    XmLayout layout;
    std::vector<uint8_t> bytes = write(desc, &layout);
    const size_t at = layout.patternOffsets[0];
    put16(bytes, at + 7, uint16_t(packed.size()));
    // The insertion shifts everything that follows, so the layout's later offsets no longer apply;
    // only the pattern is inspected afterwards.
    bytes.insert(bytes.begin() + std::ptrdiff_t(at + 9), packed.begin(), packed.end());
    return bytes;
}

// `expected` lists note, instrument, volume, effect and parameter, in that order.
bool sameCell(const Cell& c, std::array<uint8_t, 5> expected) {
    return c.note == expected[0] && c.instrument == expected[1] && c.volume == expected[2] && c.effect == expected[3] &&
        c.parameter == expected[4];
}

TEST(XmLoader, HeaderFieldsAndMagic) {
    XmSongDesc desc;
    desc.channels = 6;
    desc.tempo = 5;
    desc.bpm = 140;
    desc.linear = false;
    desc.orders = {0, 1, 0};
    desc.restart = 1;
    desc.addPattern(16);
    desc.addPattern(8);
    std::vector<uint8_t> bytes = write(desc);
    SongPtr song = loadXmBytes(bytes);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->channelCount, 6);
    EXPECT_EQ(song->defaultTempo, 5);
    EXPECT_EQ(song->defaultBpm, 140);
    // Bit 0 of the flags follows desc.linear, which is false here.
    EXPECT_EQ(song->flags & 1, 0);
    EXPECT_EQ(song->songLength, 3);
    EXPECT_EQ(song->restartPosition, 1);
    EXPECT_EQ(song->orderTable[1], 1);
    EXPECT_EQ(song->patternCount, 2);
    EXPECT_EQ(song->patterns[0].rows, 16);
    EXPECT_EQ(song->patterns[1].rows, 8);
    EXPECT_EQ(song->defaultGlobalVolume, 64);
    EXPECT_EQ(song->tickEntry, SongTickFn{songTick});
    EXPECT_EQ(memory_file::openHandles(), 0);

    // Overwrites byte 9, inside the 17-byte magic text, with a lowercase m; the test expects the
    // load to fail, so the loader compares the magic with its exact case.
    bytes[9] = 'm';  // "Extended module: "
    EXPECT_FALSE(loadXmBytes(bytes));
    EXPECT_EQ(memory_file::openHandles(), 0);
    // Empty input and a name the memory file operations cannot open both yield null.
    EXPECT_FALSE(memory_file::load({}));
    EXPECT_EQ(loadSong(memory_file::ops(), "no such file"), nullptr);
}

// A first byte with 0x80 set is a mask (bit 0 note, 1 instrument, 2 volume, 3 effect, 4
// parameter); otherwise it is the note itself, followed by all four other fields. Notes above 96
// other than key-off 97 become 0, instruments above 128 become 0, and an effect above 35 ('Z') is
// dropped along with its parameter.
TEST(XmLoader, PackedCells) {
    struct Case {
        std::vector<uint8_t> packed;
        std::array<uint8_t, 5> cell;
    } cases[] = {
        {{0x80}, {0, 0, 0, 0, 0}},
        {{0x83, 0x31, 0x02}, {49, 2, 0, 0, 0}},
        {{0x61, 0, 0, 0, 0}, {255, 0, 0, 0, 0}},  // plain note 97: key off
        {{0x31, 0x03, 0x40, 0x0C, 0x20}, {49, 3, 0x40, 12, 0x20}},
        {{0x9C, 0x50, 0x0F, 0x80}, {0, 0, 0x50, 15, 0x80}},  // volume, effect, parameter only
        {{0x82, 200}, {0, 0, 0, 0, 0}},                      // instrument above 128
        {{0x82, 128}, {0, 128, 0, 0, 0}},
        {{0x81, 96}, {96, 0, 0, 0, 0}},
        {{0x81, 98}, {0, 0, 0, 0, 0}},  // not a note
        {{0x81, 254}, {0, 0, 0, 0, 0}},
        {{0x98, 36, 0x11}, {0, 0, 0, 0, 0}},  // no effect past 'Z'
        {{0x98, 35, 0x11}, {0, 0, 0, 35, 0x11}},
    };
    // Each packed sequence fills a 1-channel, 1-row pattern, so only cell 0 is checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.packed));
        SongPtr song = loadXmBytes(moduleWithPackedData(1, 1, c.packed));
        ASSERT_TRUE(song);
        EXPECT_TRUE(sameCell(song->patterns[0].cells[0], c.cell));
    }
}

// 2 × 2 cells fill row by row (row 0 channel 0, row 0 channel 1, then row 1), and the fifth and
// sixth packed cells are discarded.
TEST(XmLoader, PackedCellsFillRowMajorAndStopAtTheirArray) {
    // 2 rows x 2 channels, then two cells too many: they must not land anywhere.
    const std::vector<uint8_t> packed = {0x81, 1, 0x81, 2, 0x81, 3, 0x81, 4, 0x81, 5, 0x81, 6};
    SongPtr song = loadXmBytes(moduleWithPackedData(2, 2, packed));
    ASSERT_TRUE(song);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(song->patterns[0].cells[i].note, i + 1);

    // Packed data ending inside a cell leaves the rest empty.
    song = loadXmBytes(moduleWithPackedData(2, 2, {0x31, 0x02}));
    ASSERT_TRUE(song);
    EXPECT_TRUE(sameCell(song->patterns[0].cells[0], {49, 2, 0, 0, 0}));
    EXPECT_TRUE(sameCell(song->patterns[0].cells[1], {0, 0, 0, 0, 0}));
}

// An all-empty pattern occupies only its 9-byte header; pattern 1's cell at row 3, channel 2 is
// index 3 × 3 + 2 = 11.
TEST(XmLoader, EmptyPatternConsumesOnlyItsHeader) {
    XmSongDesc desc;
    desc.channels = 3;
    desc.orders = {0, 1};
    desc.addPattern(32);  // all empty: written with packed size 0
    desc.addPattern(4).at(3, 2) = {13, 1, 0x30, 0, 0};
    XmLayout layout;
    std::vector<uint8_t> bytes = write(desc, &layout);
    EXPECT_EQ(layout.patternOffsets[1] - layout.patternOffsets[0], 9u);
    SongPtr song = loadXmBytes(bytes);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->patterns[0].rows, 32);
    for (int i = 0; i < 32 * 3; ++i) EXPECT_TRUE(sameCell(song->patterns[0].cells[i], {0, 0, 0, 0, 0}));
    EXPECT_TRUE(sameCell(song->patterns[1].cells[3 * 3 + 2], {13, 1, 0x30, 0, 0}));
}

// Order 7 names a pattern past the 5 written, so 8 slots exist, and slots 5 to 7 are empty 64-row
// patterns.
TEST(XmLoader, OrdersBeyondThePatternsGetEmptyPatterns) {
    XmSongDesc desc;
    desc.channels = 2;
    desc.orders = {0, 7, 1};
    for (int i = 0; i < 5; ++i) desc.addPattern(16);
    std::vector<uint8_t> bytes = write(desc);
    // Byte 83 is the fourth entry of the order table at offset 80; the song length is 3, so the 9
    // is ignored and referencing stops at 8 rather than 10.
    bytes[80 + 3] = 9;  // beyond the song length: does not count
    SongPtr song = loadXmBytes(bytes);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->patternsReferenced, 8);
    EXPECT_EQ(song->patternSlots, 8);
    for (int p = 5; p < 8; ++p) {
        ASSERT_EQ(song->patterns[p].rows, 64);
        for (int i = 0; i < 64 * 2; ++i) EXPECT_TRUE(sameCell(song->patterns[p].cells[i], {0, 0, 0, 0, 0}));
    }
}

// A sample-less instrument may be written with the short 29-byte header or the full 263-byte one;
// the loader must skip its declared size either way to find the next instrument.
TEST(XmLoader, InstrumentWithoutSamplesConsumesItsHeaderSize) {
    for (bool fullHeader : {false, true}) {
        XmSongDesc desc;
        desc.orders = {0};
        desc.addPattern(1);
        desc.addInstrument("empty").fullHeaderWhenEmpty = fullHeader;
        desc.addInstrument("next").addSample({100, -200, 300});
        XmLayout layout;
        std::vector<uint8_t> bytes = write(desc, &layout);
        EXPECT_EQ(layout.instrumentOffsets[1] - layout.instrumentOffsets[0], fullHeader ? 263u : 29u);
        SongPtr song = loadXmBytes(bytes);
        ASSERT_TRUE(song);
        EXPECT_EQ(song->instruments[0].sampleCount, 0);
        // Every unused sample slot points to the shared emptySample, including slot 1 of the
        // instrument that has one sample.
        for (Sample* slot : song->instruments[0].samples) EXPECT_EQ(slot, &emptySample);
        ASSERT_EQ(song->instruments[1].sampleCount, 1);
        EXPECT_EQ(song->instruments[1].samples[1], &emptySample);
        const Sample* s = song->instruments[1].samples[0];
        ASSERT_EQ(s->length, 3u);
        EXPECT_EQ(s->data[1], -200);
        EXPECT_EQ(s->data[2], 300);
    }
}

// One instrument holding one sample; `patchType` overrides the stored type byte.
SongPtr loadSample(XmSampleDesc sample, int patchType = -1) {
    XmSongDesc desc;
    desc.orders = {0};
    desc.addPattern(1);
    desc.addInstrument().samples.push_back(std::move(sample));
    XmLayout layout;
    std::vector<uint8_t> bytes = write(desc, &layout);
    if (patchType >= 0) bytes[layout.sampleHeaderOffsets[0] + 14] = uint8_t(patchType);
    return loadXmBytes(bytes);
}

// 8-bit values are scaled by 256 (10 → 2560, -128 → -32768), and the forward loop 2..5 gets a
// guard at frame 6 equal to frame 2.
TEST(XmLoader, SampleLoopsBecomeFrames) {
    XmSampleDesc eight;
    eight.pcm8 = {0, 10, 20, 30, 40, 50, -60, -70, 127, -128};
    eight.loopMode = kXmLoopForward;
    eight.loopStart = 2;
    eight.loopLength = 4;
    SongPtr song = loadSample(eight);
    ASSERT_TRUE(song);
    const Sample* s = song->instruments[0].samples[0];
    EXPECT_EQ(s->length, 10u);
    EXPECT_EQ(s->loopStart, 2u);
    EXPECT_EQ(s->loopLength, 4u);
    EXPECT_EQ(s->loopMode, kLoopForward);
    EXPECT_EQ(s->bits, 16);
    EXPECT_EQ(s->storedBits, 8);
    EXPECT_EQ(s->data[1], 10 * 256);
    EXPECT_EQ(s->data[9], -128 * 256);
    EXPECT_EQ(s->data[6], s->data[2]);  // guard frame: the loop's first frame
    EXPECT_EQ(s->data[10], 0);

    XmSampleDesc sixteen;
    for (int i = 0; i < 50; ++i) sixteen.pcm16.push_back(int16_t(i * 1300 - 32000));
    song = loadSample(sixteen);
    ASSERT_TRUE(song);
    s = song->instruments[0].samples[0];
    EXPECT_EQ(s->length, 50u);
    // Without a loop, the loop spans the whole sample: start 0, length 50.
    EXPECT_EQ(s->loopStart, 0u);
    EXPECT_EQ(s->loopLength, 50u);
    EXPECT_EQ(s->loopMode, kLoopNone);
    EXPECT_EQ(s->storedBits, 16);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(s->data[i], sixteen.pcm16[size_t(i)]);
    EXPECT_EQ(s->data[50], 0);

    // Both loop bits: ping-pong, whose guard frame repeats the loop's last frame.
    sixteen.loopMode = kXmLoopForward;
    sixteen.loopStart = 10;
    sixteen.loopLength = 20;
    // 0x13 sets 16-bit and both loop bits, which the loader treats as ping-pong; the loop spans
    // frames 10..29, so frame 30 copies 29.
    song = loadSample(sixteen, 0x13);
    ASSERT_TRUE(song);
    s = song->instruments[0].samples[0];
    EXPECT_EQ(s->loopMode, kLoopPingPong);
    EXPECT_EQ(s->loopStart, 10u);
    EXPECT_EQ(s->loopLength, 20u);
    EXPECT_EQ(s->data[30], s->data[29]);
}

// Extreme neighbouring values force the stored deltas to wrap: 127 to -128 is −255, which wraps
// within 8 bits, and decoding 127 plus that delta must wrap back to -128 rather than saturate;
// 16-bit samples are checked the same way.
TEST(XmLoader, DeltaDecodingWrapsAround) {
    XmSampleDesc eight;
    eight.pcm8 = {127, -128, 127, 0};
    XmSampleDesc sixteen;
    sixteen.pcm16 = {32767, -32768, 32767, -1};
    for (const XmSampleDesc& desc : {eight, sixteen}) {
        SongPtr song = loadSample(desc);
        ASSERT_TRUE(song);
        const Sample* s = song->instruments[0].samples[0];
        for (size_t i = 0; i < 4; ++i) {
            const int expected = desc.pcm8.empty() ? desc.pcm16[i] : desc.pcm8[i] * 256;
            EXPECT_EQ(s->data[i], expected);
        }
    }
}

// Five channels, patterns of 8, 28 and 48 rows, cells filled where (r × 5 + c + p) % 3 == 0, with
// notes 1..97 (so some key-offs) and effects 0..35; keys 0..47 map to sample 0 and 48..95 to
// sample 1.
XmSongDesc richSong() {
    XmSongDesc desc;
    desc.channels = 5;
    desc.tempo = 3;
    desc.bpm = 150;
    desc.orders = {1, 0, 2, 1};
    desc.restart = 2;
    for (int p = 0; p < 3; ++p) {
        XmPatternDesc& pattern = desc.addPattern(uint16_t(8 + p * 20));
        for (int r = 0; r < pattern.rows; ++r)
            for (int c = 0; c < 5; ++c)
                if ((r * 5 + c + p) % 3 == 0)
                    pattern.at(r, c) = {uint8_t(1 + (r * 7 + c) % 97), uint8_t(1 + c), uint8_t(0x10 + r % 0x40),
                                        uint8_t((r + c) % 36), uint8_t(r * 13 + c)};
    }
    XmInstrumentDesc& lead = desc.addInstrument("lead");
    for (int n = 0; n < 96; ++n) lead.keymap[size_t(n)] = uint8_t(n < 48 ? 0 : 1);
    lead.volumeEnvelope = {{{0, 64}, {10, 40}, {30, 20}, {80, 0}}, 1, 1, 2, 0x07};
    lead.panningEnvelope = {{{0, 32}, {20, 0}, {40, 64}}, 2, 0, 2, 0x05};
    lead.vibratoType = 2;
    lead.vibratoSweep = 8;
    lead.vibratoDepth = 4;
    lead.vibratoRate = 30;
    lead.fadeout = 0x0200;
    XmSampleDesc& low = lead.addSample8({});
    for (int i = 0; i < 300; ++i) low.pcm8.push_back(int8_t(std::lround(100 * std::sin(i * 0.1))));
    low.loopMode = kXmLoopPingPong;
    low.loopStart = 100;
    low.loopLength = 150;
    low.volume = 48;
    low.finetune = -16;
    low.pan = 200;
    low.relativeNote = -12;
    XmSampleDesc& high = lead.addSample({});
    for (int i = 0; i < 500; ++i) high.pcm16.push_back(int16_t(std::lround(20000 * std::sin(i * 0.05))));
    high.relativeNote = 7;
    desc.addInstrument("silent");
    desc.addInstrument("bass").addSample({1000, 2000, 3000, 4000}).loopMode = kXmLoopNone;
    return desc;
}

TEST(XmLoader, WriterRoundTrip) {
    const XmSongDesc desc = richSong();
    std::vector<uint8_t> first = write(desc);
    // Writing the same description twice must produce identical bytes.
    EXPECT_EQ(write(desc), first);  // deterministic
    SongPtr song = loadXmBytes(first);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->restartPosition, 2);
    ASSERT_EQ(song->patternSlots, 3);
    for (size_t p = 0; p < 3; ++p) {
        const XmPatternDesc& expected = desc.patterns[p];
        ASSERT_EQ(song->patterns[p].rows, expected.rows);
        for (size_t i = 0; i < expected.cells.size(); ++i) {
            const XmCell& c = expected.cells[i];
            ASSERT_TRUE(sameCell(song->patterns[p].cells[i],
                                 {uint8_t(c.note == 97 ? 255 : c.note), c.instrument, c.volume, c.effect, c.parameter}))
                << "pattern " << p << " cell " << i;
        }
    }
    ASSERT_EQ(song->instrumentCount, 3);
    const Instrument& lead = song->instruments[0];
    EXPECT_EQ(lead.sampleCount, 2);
    EXPECT_EQ(lead.keymap[47], 0);
    EXPECT_EQ(lead.keymap[48], 1);
    EXPECT_EQ(lead.volumePoints, 4);
    EXPECT_EQ(lead.volumeEnvelope[2].x, 30);
    EXPECT_EQ(lead.volumeEnvelope[2].y, 20);
    EXPECT_EQ(lead.volumeSustain, 1);
    EXPECT_EQ(lead.volumeLoopStart, 1);
    EXPECT_EQ(lead.volumeLoopEnd, 2);
    EXPECT_EQ(lead.volumeType, 0x07);
    EXPECT_EQ(lead.panningPoints, 3);
    EXPECT_EQ(lead.panningEnvelope[1].y, 0);
    EXPECT_EQ(lead.panningEnvelope[2].x, 40);
    EXPECT_EQ(lead.panningType, 0x05);
    EXPECT_EQ(lead.vibratoType, 2);
    EXPECT_EQ(lead.vibratoSweep, 8);
    EXPECT_EQ(lead.vibratoDepth, 4);
    EXPECT_EQ(lead.vibratoRate, 30);
    // The stored fadeout 0x0200 is doubled on load to 0x0400.
    EXPECT_EQ(lead.fadeout, 0x0400);

    const Sample* low = lead.samples[0];
    EXPECT_EQ(low->length, 300u);
    EXPECT_EQ(low->loopStart, 100u);
    EXPECT_EQ(low->loopLength, 150u);
    EXPECT_EQ(low->loopMode, kLoopPingPong);
    EXPECT_EQ(low->volume, 48);
    EXPECT_EQ(low->finetune, -16);
    EXPECT_EQ(low->pan, 200);
    EXPECT_EQ(low->relativeNote, -12);
    EXPECT_EQ(low->compressed, 0);
    // Frame 250, just past the loop, is the ping-pong guard: a copy of frame 249.
    for (size_t i = 0; i < 300; ++i) {
        if (i != 250) {
            ASSERT_EQ(low->data[i], desc.instruments[0].samples[0].pcm8[i] * 256);
        }
    }
    EXPECT_EQ(low->data[250], low->data[249]);
    const Sample* high = lead.samples[1];
    EXPECT_EQ(high->length, 500u);
    EXPECT_EQ(high->relativeNote, 7);
    for (size_t i = 0; i < 500; ++i) ASSERT_EQ(high->data[i], desc.instruments[0].samples[1].pcm16[i]);
    EXPECT_EQ(song->instruments[1].sampleCount, 0);
    EXPECT_EQ(song->instruments[2].samples[0]->length, 4u);
}

TEST(XmLoader, EnvelopesWithFewerThanTwoPointsAreOff) {
    XmSongDesc desc;
    desc.orders = {0};
    desc.addPattern(1);
    XmInstrumentDesc& instrument = desc.addInstrument();
    instrument.addSample({1, 2});
    instrument.volumeEnvelope = {{{0, 64}}, 0, 0, 0, 0x01};
    instrument.panningEnvelope = {{}, 0, 0, 0, 0x07};
    SongPtr song = loadXmBytes(write(desc));
    ASSERT_TRUE(song);
    EXPECT_EQ(song->instruments[0].volumeType, 0);
    EXPECT_EQ(song->instruments[0].panningType, 0);
}

// File-scope state lets the captureless callback below record its call.
int stopCalls = 0;
Song* stoppedSong = nullptr;

TEST(XmLoader, FreeSongStopsPlaybackFirst) {
    // freeSong reports false for a null song.
    EXPECT_FALSE(freeSong(nullptr));
    Song* song = memory_file::load(write(richSong()));
    ASSERT_NE(song, nullptr);
    song->stopBeforeFree = [](Song* s) {
        ++stopCalls;
        stoppedSong = s;
    };
    // freeSong must invoke stopBeforeFree exactly once, with the song being freed, before it
    // releases it.
    EXPECT_TRUE(freeSong(song));
    EXPECT_EQ(stopCalls, 1);
    EXPECT_EQ(stoppedSong, song);
}

// Clearing any one operation, seek here, makes the set incomplete, and loadSong then returns null.
TEST(XmLoader, FileOpsAreAllOrNothing) {
    EXPECT_TRUE(fileOpsComplete(memory_file::ops()));
    FileOps partial = memory_file::ops();
    partial.seek = nullptr;
    EXPECT_FALSE(fileOpsComplete(partial));
    EXPECT_EQ(loadSong(partial, "memory.xm"), nullptr);
}

}  // namespace
