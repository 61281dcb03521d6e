// Damaged and out-of-limit modules: each is either rejected (null, nothing kept open or
// leaked) or clamped to something the replayer and mixer can play.
#include <gtest/gtest.h>

#include <functional>

#include "Tests/Xm/xmTestSupport.h"
#include "XmWriter/xmWriter.h"

namespace {

// Two patterns (the first with notes), an instrument with an 8-bit looped sample of 10
// frames and one whose last sample is 16-bit, 8 frames.
XmSongDesc baseSong() {
    // Two channels, orders {0,1}; in the 8-row second pattern, row 7 of channel 1 is cell 7 × 2 +
    // 1 = 15, holding note 97, which the loader turns into key-off 255.
    XmSongDesc desc;
    desc.channels = 2;
    desc.orders = {0, 1};
    XmPatternDesc& first = desc.addPattern(4);
    first.at(0, 0) = {49, 1, 0, 0, 0};
    first.at(3, 1) = {61, 2, 0x40, kEffectSpeedTempo, 3};
    desc.addPattern(8).at(7, 1) = {97, 0, 0, 0, 0};
    XmInstrumentDesc& looped = desc.addInstrument("looped");
    // Four points, sustain at point 1, loop from point 1 to 2, type 0x07.
    looped.volumeEnvelope = {{{0, 64}, {8, 32}, {16, 16}, {24, 0}}, 1, 1, 2, 0x07};
    looped.fadeout = 0x100;
    XmSampleDesc& eight = looped.addSample8({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    eight.loopMode = kXmLoopForward;
    eight.loopStart = 2;
    eight.loopLength = 4;
    desc.addInstrument("plain").addSample({100, 200, 300, 400, 500, 600, 700, 800});
    return desc;
}

// Module bytes together with the writer's offsets, so patches can address pattern, instrument and
// sample headers directly.
struct Module {
    std::vector<uint8_t> bytes;
    XmLayout layout;
};

// EXPECT_TRUE rather than ASSERT_TRUE because this function returns a value.
Module baseModule() {
    Module module;
    EXPECT_TRUE(writeXm(baseSong(), module.bytes, &module.layout));
    return module;
}

// Instrument 0's sample is the 10-frame 8-bit looped one; instrument 1's is the 8-frame 16-bit
// unlooped one.
const Sample& loopedSample(const Song& song) { return *song.instruments[0].samples[0]; }
const Sample& plainSample(const Song& song) { return *song.instruments[1].samples[0]; }

// A case patches fresh module bytes; with no `check` the load must return null and report
// `rejection`, otherwise the song must load, report none, and pass `check`.
struct Case {
    const char* name;
    std::function<void(Module&)> patch;
    std::function<void(const Song&)> check;         // empty: the module must be rejected
    XmLoadFailure rejection = XmLoadFailure::none;  // why, when rejected
};

// Header fields patched by offset: 60 header size, 64 song length, 66 restart, 68 channels, 70
// patterns, 72 instruments, 76 tempo and 78 BPM; pattern headers hold rows at +5 and packed size
// at +7; sample headers hold length, loop start and loop length at +0, +4 and +8, volume at +12
// and type at +14.
const Case kCases[] = {
    {"no channels", [](Module& m) { put16(m.bytes, 68, 0); }, nullptr, XmLoadFailure::outsideLimits},
    {"33 channels", [](Module& m) { put16(m.bytes, 68, 33); }, nullptr, XmLoadFailure::outsideLimits},
    {"32 channels", [](Module& m) { put16(m.bytes, 68, 32); }, [](const Song& s) { EXPECT_EQ(s.channelCount, 32); }},
    {"song length above 256", [](Module& m) { put16(m.bytes, 64, 300); },
     [](const Song& s) { EXPECT_EQ(s.songLength, 256); }},
    {"song length 0", [](Module& m) { put16(m.bytes, 64, 0); },
     [](const Song& s) {
         // A song length of 0 becomes one order, referencing only pattern 0.
         EXPECT_EQ(s.songLength, 1);
         EXPECT_EQ(s.patternsReferenced, 1);
     }},
    {"restart at the song length", [](Module& m) { put16(m.bytes, 66, 2); },
     [](const Song& s) { EXPECT_EQ(s.restartPosition, 0); }},
    {"negative restart", [](Module& m) { put16(m.bytes, 66, 0xFFFF); },
     [](const Song& s) { EXPECT_EQ(s.restartPosition, 0); }},
    {"tempo 0, BPM 0", [](Module& m) { put32(m.bytes, 76, 0); },
     [](const Song& s) {
         // One 32-bit write zeroes both tempo and BPM; each falls back to 6 and 125.
         EXPECT_EQ(s.defaultTempo, 6);
         EXPECT_EQ(s.defaultBpm, 125);
     }},
    {"tempo and BPM too high", [](Module& m) { put16(m.bytes, 76, 0xFFFF), put16(m.bytes, 78, 0x8000); },
     [](const Song& s) {
         // Tempo 0xFFFF and BPM 0x8000 are each clamped to 255.
         EXPECT_EQ(s.defaultTempo, 255);
         EXPECT_EQ(s.defaultBpm, 255);
     }},
    {"257 patterns", [](Module& m) { put16(m.bytes, 70, 257); }, nullptr, XmLoadFailure::outsideLimits},
    {"129 instruments", [](Module& m) { put16(m.bytes, 72, 129); }, nullptr, XmLoadFailure::outsideLimits},
    {"header size past the file", [](Module& m) { put32(m.bytes, 60, 0xFFFFFF00); }, nullptr, XmLoadFailure::truncated},
    {"pattern of 0 rows", [](Module& m) { put16(m.bytes, m.layout.patternOffsets[0] + 5, 0); },
     [](const Song& s) {
         // A 0-row pattern becomes 64 empty rows while its header and packed data are still
         // skipped correctly, as the intact key-off in pattern 1 and the 10-frame sample show.
         ASSERT_EQ(s.patterns[0].rows, 64);
         for (int i = 0; i < 64 * 2; ++i) EXPECT_EQ(s.patterns[0].cells[i].note, 0);
         EXPECT_EQ(s.patterns[1].cells[15].note, 255);  // the next pattern is still in step
         EXPECT_EQ(loopedSample(s).length, 10u);
     }},
    {"pattern of 257 rows", [](Module& m) { put16(m.bytes, m.layout.patternOffsets[0] + 5, 257); }, nullptr,
     XmLoadFailure::outsideLimits},
    {"packed size past the file", [](Module& m) { put16(m.bytes, m.layout.patternOffsets[1] + 7, 0xFFFF); }, nullptr,
     XmLoadFailure::truncated},
    {"17 samples", [](Module& m) { put16(m.bytes, m.layout.instrumentOffsets[0] + 27, 17); }, nullptr,
     XmLoadFailure::outsideLimits},
    {"instrument header size past the file",
     [](Module& m) { put32(m.bytes, m.layout.instrumentOffsets[1], 0x7FFFFFF0); }, nullptr, XmLoadFailure::truncated},
    {"sample length of 2 GiB", [](Module& m) { put32(m.bytes, m.layout.sampleHeaderOffsets[1], 0x7FFFFFFF); }, nullptr,
     XmLoadFailure::truncated},
    {"sample length of 4 GiB", [](Module& m) { put32(m.bytes, m.layout.sampleHeaderOffsets[0], 0xFFFFFFFF); }, nullptr,
     XmLoadFailure::truncated},
    {"loop running past the end", [](Module& m) { put32(m.bytes, m.layout.sampleHeaderOffsets[0] + 8, 100); },
     [](const Song& s) {
         // Loop start 2 with length 100 on a 10-frame sample is cut to 10 − 2 = 8, and the guard
         // frame 10 repeats frame 2.
         const Sample& sample = loopedSample(s);
         EXPECT_EQ(sample.loopStart, 2u);
         EXPECT_EQ(sample.loopLength, 8u);
         EXPECT_EQ(sample.loopMode, kLoopForward);
         EXPECT_EQ(sample.data[10], sample.data[2]);
     }},
    {"loop length near 4 GiB", [](Module& m) { put32(m.bytes, m.layout.sampleHeaderOffsets[0] + 8, 0xFFFFFFFF); },
     [](const Song& s) { EXPECT_EQ(loopedSample(s).loopLength, 8u); }},
    {"loop starting past the end", [](Module& m) { put32(m.bytes, m.layout.sampleHeaderOffsets[0] + 4, 10); },
     [](const Song& s) {
         // A loop starting at the sample's end is dropped: no loop mode, start 0, length equal to
         // the sample's, and a zero guard frame.
         const Sample& sample = loopedSample(s);
         EXPECT_EQ(sample.loopMode, kLoopNone);
         EXPECT_EQ(sample.loopStart, 0u);
         EXPECT_EQ(sample.loopLength, 10u);
         EXPECT_EQ(sample.data[10], 0);
     }},
    {"loop of length 0", [](Module& m) { put32(m.bytes, m.layout.sampleHeaderOffsets[0] + 8, 0); },
     [](const Song& s) {
         // A zero-length loop also turns looping off, with the loop length reset to the sample
         // length.
         EXPECT_EQ(loopedSample(s).loopMode, kLoopNone);
         EXPECT_EQ(loopedSample(s).loopLength, 10u);
     }},
    {"loop on an empty sample",
     [](Module& m) {
         // Sample length 0 with a loop of 4..12 and type 0x12 (ping-pong bit plus 16-bit).
         const size_t header = m.layout.sampleHeaderOffsets[1];
         put32(m.bytes, header, 0);
         put32(m.bytes, header + 4, 4);
         put32(m.bytes, header + 8, 8);
         m.bytes[header + 14] = 0x12;
     },
     [](const Song& s) {
         // An empty sample keeps no data buffer, and its loop is removed entirely.
         const Sample& sample = plainSample(s);
         EXPECT_EQ(sample.length, 0u);
         EXPECT_EQ(sample.data, nullptr);
         EXPECT_EQ(sample.loopMode, kLoopNone);
         EXPECT_EQ(sample.loopLength, 0u);
     }},
    {"odd 16-bit length", [](Module& m) { put32(m.bytes, m.layout.sampleHeaderOffsets[1], 7); },
     [](const Song& s) {
         // 7 bytes of 16-bit data hold 3 whole frames; the odd byte is dropped.
         EXPECT_EQ(plainSample(s).length, 3u);
         EXPECT_EQ(plainSample(s).data[2], 300);
     }},
    {"compressed sample too short for its size field",
     [](Module& m) {
         // 3 bytes with type 0x50 (16-bit, Ogg) cannot hold the blob's 4-byte size field.
         put32(m.bytes, m.layout.sampleHeaderOffsets[1], 3);
         m.bytes[m.layout.sampleHeaderOffsets[1] + 14] = 0x50;
     },
     [](const Song& s) {
         // Such a sample loads as empty rather than failing the module.
         EXPECT_EQ(plainSample(s).length, 0u);
         EXPECT_EQ(plainSample(s).loopMode, kLoopNone);
     }},
    {"compressed sample announcing 4 GiB",
     [](Module& m) {
         // An Ogg blob announcing 0xFFFFFFFF decoded bytes rejects the whole module as
         // samplesTooLarge.
         m.bytes[m.layout.sampleHeaderOffsets[1] + 14] = 0x50;
         put32(m.bytes, m.layout.sampleDataOffsets[1], 0xFFFFFFFF);
     },
     nullptr, XmLoadFailure::samplesTooLarge},
    {"volume and vibrato type out of range",
     [](Module& m) {
         // Vibrato type 7 and sample volume 200 are clamped to 3 and 64.
         m.bytes[m.layout.instrumentOffsets[0] + 235] = 7;
         m.bytes[m.layout.sampleHeaderOffsets[0] + 12] = 200;
     },
     [](const Song& s) {
         EXPECT_EQ(s.instruments[0].vibratoType, 3);
         EXPECT_EQ(loopedSample(s).volume, 64);
     }},
    {"fadeout that would overflow when doubled",
     [](Module& m) { put16(m.bytes, m.layout.instrumentOffsets[0] + 239, 0x9000); },
     [](const Song& s) { EXPECT_EQ(s.instruments[0].fadeout, 0xFFFF); }},
    {"envelope of 20 points", [](Module& m) { m.bytes[m.layout.instrumentOffsets[0] + 225] = 20; },
     [](const Song& s) {
         // A point count of 20 is clamped to 12, while the type byte keeps 0x07.
         EXPECT_EQ(s.instruments[0].volumePoints, 12);
         EXPECT_EQ(s.instruments[0].volumeType, 0x07);
     }},
    {"sustain point past the points", [](Module& m) { m.bytes[m.layout.instrumentOffsets[0] + 227] = 4; },
     [](const Song& s) { EXPECT_EQ(s.instruments[0].volumeType, 0x05); }},
    {"envelope running backwards in time, values above 64",
     [](Module& m) {
         // Volume points start 129 bytes into the instrument header, 4 bytes each (x, then y).
         const size_t points = m.layout.instrumentOffsets[0] + 129;
         put16(m.bytes, points + 2 * 4, 3);  // point 2 at tick 3, before point 1 at 8
         put16(m.bytes, points + 1 * 4 + 2, 200);
     },
     [](const Song& s) {
         // y 200 is clamped to 64; point 2's x, placed before point 1, is raised to point 1's 8,
         // and point 3 keeps its 24.
         const EnvelopePoint* envelope = s.instruments[0].volumeEnvelope;
         EXPECT_EQ(envelope[1].y, 64);
         EXPECT_EQ(envelope[2].x, 8);
         EXPECT_EQ(envelope[3].x, 24);
     }},
    {"envelope loop backwards", [](Module& m) { m.bytes[m.layout.instrumentOffsets[0] + 228] = 3; },
     [](const Song& s) { EXPECT_EQ(s.instruments[0].volumeType, 0x03); }},
};

// Every case starts from a fresh module, and no file handle may stay open, whether the load
// succeeds or fails.
TEST(XmHostile, LimitCases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Module module = baseModule();
        c.patch(module);
        XmLoadReport report;
        SongPtr song = loadXmBytes(module.bytes, &report);
        EXPECT_EQ(memory_file::openHandles(), 0);
        EXPECT_EQ(report.failure, c.rejection);
        if (!c.check) {
            EXPECT_FALSE(song);
            continue;
        }
        ASSERT_TRUE(song);
        c.check(*song);
    }
}

// An Ogg sample and an empty instrument with a full header are added so that cut points also fall
// inside a compressed blob and a sample-less header; every prefix shorter than the file must then
// be rejected.
TEST(XmHostile, EveryTruncationIsRejected) {
    XmSongDesc desc = baseSong();
    XmSampleDesc& ogg = desc.instruments[1].addSample(std::vector<int16_t>(300, 1000));
    ogg.ogg = true;
    desc.addInstrument("empty").fullHeaderWhenEmpty = true;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writeXm(desc, bytes));
    SongPtr whole = loadXmBytes(bytes);
    ASSERT_TRUE(whole);
    // Confirms the untruncated file decodes the Ogg sample fully before its prefixes are tried.
    EXPECT_EQ(whole->instruments[1].samples[1]->length, 300u);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        XmLoadReport report;
        SongPtr song = loadXmBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)), &report);
        ASSERT_FALSE(song) << "cut at " << cut << " of " << bytes.size();
        // Too short for the magic text is not a module at all; anything longer is cut short.
        ASSERT_EQ(report.failure, cut < 17 ? XmLoadFailure::notXmModule : XmLoadFailure::truncated) << cut;
    }
    EXPECT_EQ(memory_file::openHandles(), 0);
}

}  // namespace
