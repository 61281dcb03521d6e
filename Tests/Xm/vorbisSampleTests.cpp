// Ogg-Vorbis samples: written by the writer, decoded by the loader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Tests/Xm/xmTestSupport.h"
#include "XmWriter/xmWriter.h"

namespace {

// A tone loud up to its last frame, so frames past the input would show as non-zero.
std::vector<int16_t> tone(size_t frames) {
    // Sine of amplitude 12000 stepping 0.0627 radians per frame, so decoded output can be compared
    // frame by frame with a known signal.
    std::vector<int16_t> pcm(frames);
    for (size_t i = 0; i < frames; ++i) pcm[i] = int16_t(std::lround(12000 * std::sin(double(i) * 0.0627)));
    return pcm;
}

// Builds a one-order module with a single 1-row pattern and one instrument whose only sample is
// flagged for Ogg storage; `layout` receives the offsets the tests patch.
std::vector<uint8_t> moduleWithOggSample(const std::vector<int16_t>& pcm, XmLayout* layout, uint32_t loopStart = 0,
                                         uint32_t loopLength = 0) {
    XmSongDesc desc;
    desc.orders = {0};
    desc.addPattern(1);
    XmSampleDesc& sample = desc.addInstrument("ogg").addSample(pcm);
    sample.ogg = true;
    sample.loopStart = loopStart;
    sample.loopLength = loopLength;
    // A loop mode is set only when a loop length is given, so the default arguments produce an
    // unlooped sample.
    sample.loopMode = loopLength ? kXmLoopForward : kXmLoopNone;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(writeXm(desc, bytes, layout));
    return bytes;
}

// 10000 16-bit frames decode to 20000 bytes; the header's loop fields are in decoded bytes (1000
// frames → 2000, 4000 → 8000), the blob starts with the decoded size, and the header's length
// field is the compressed blob's size, which runs to the end of the file.
TEST(VorbisSample, RoundTripKeepsLengthLoopAndSound) {
    const std::vector<int16_t> pcm = tone(10000);
    XmLayout layout;
    const std::vector<uint8_t> bytes = moduleWithOggSample(pcm, &layout, 1000, 4000);
    const size_t header = layout.sampleHeaderOffsets[0];
    // 0x51 = 0x01 forward loop | 0x10 16-bit | 0x40 Ogg.
    EXPECT_EQ(bytes[header + 14], 0x51);          // forward loop, 16-bit, Ogg
    EXPECT_EQ(le32At(bytes, header + 4), 2000u);  // loop in bytes of decoded data
    EXPECT_EQ(le32At(bytes, header + 8), 8000u);
    EXPECT_EQ(le32At(bytes, layout.sampleDataOffsets[0]), 20000u);
    EXPECT_EQ(le32At(bytes, header), bytes.size() - layout.sampleDataOffsets[0]);
    EXPECT_LT(bytes.size(), 20000u / 2);  // it is compressed

    SongPtr song = loadXmBytes(bytes);
    ASSERT_TRUE(song);
    const Sample* s = song->instruments[0].samples[0];
    EXPECT_EQ(s->compressed, 1);
    EXPECT_EQ(s->bits, 16);
    ASSERT_EQ(s->length, 10000u);
    EXPECT_EQ(s->loopStart, 1000u);
    EXPECT_EQ(s->loopLength, 4000u);
    // Frame 5000 is the guard after the loop (1000 + 4000) and repeats the loop's first frame,
    // which is why the error sum skips it.
    EXPECT_EQ(s->data[5000], s->data[1000]);
    double error = 0, signal = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        if (i == 5000) continue;
        error += std::pow(double(s->data[i]) - pcm[i], 2);
        signal += std::pow(double(pcm[i]), 2);
    }
    // Signal power over error power in decibels must exceed 20, i.e. the error energy stays under
    // 1% of the signal's.
    EXPECT_GT(10 * std::log10(signal / error), 20.0) << "signal-to-noise ratio in dB";
    EXPECT_NE(s->data[9999], 0);
    EXPECT_EQ(s->data[10000], 0);
}

// The blob is a 4-byte prefix followed by the Vorbis stream; decodeVorbisSample takes the whole
// blob's size but a pointer past the prefix, and returns 1 on success.
TEST(VorbisSample, StreamYieldsExactlyTheEncodedFrames) {
    for (size_t frames : {1u, 700u, 4096u, 12345u}) {
        SCOPED_TRACE(frames);
        const std::vector<int16_t> pcm = tone(frames);
        std::vector<uint8_t> stream;
        ASSERT_TRUE(encodeVorbisMono(pcm, 44100, 0.4f, stream));
        // Ask for more than there is: everything past the stream's frames stays zero.
        const uint32_t announced = uint32_t(frames * 2 + 64);
        std::vector<uint8_t> blob(4);
        blob.insert(blob.end(), stream.begin(), stream.end());
        // 16 bytes of slack past the announced size let the check below also cover bytes the
        // decoder must not write.
        std::vector<uint8_t> decoded(announced + 16, 0);
        ASSERT_EQ(decodeVorbisSample(uint32_t(blob.size()), announced, decoded.data(), blob.data() + 4), 1);
        for (size_t i = frames * 2; i < decoded.size(); ++i) ASSERT_EQ(decoded[i], 0) << i;
        // Very short tones are skipped because a sine starting at frame 0 can be zero there;
        // longer ones must have a non-zero last frame, showing trailing frames are not dropped.
        if (frames > 100) {
            EXPECT_TRUE(decoded[frames * 2 - 1] != 0 || decoded[frames * 2 - 2] != 0);
        }
    }
}

// Rewriting the blob's announced size to 1000 bytes limits decoding to 500 frames; with no loop
// the loop length follows the length, and the kept frames must match the full decode exactly.
TEST(VorbisSample, AnnouncedSizeCutsTheStream) {
    const std::vector<int16_t> pcm = tone(6000);
    XmLayout layout;
    std::vector<uint8_t> bytes = moduleWithOggSample(pcm, &layout);
    SongPtr full = loadXmBytes(bytes);
    ASSERT_TRUE(full);
    put32(bytes, layout.sampleDataOffsets[0], 1000);
    SongPtr cut = loadXmBytes(bytes);
    ASSERT_TRUE(cut);
    const Sample* s = cut->instruments[0].samples[0];
    ASSERT_EQ(s->length, 500u);
    EXPECT_EQ(s->loopLength, 500u);
    for (size_t i = 0; i < 500; ++i) ASSERT_EQ(s->data[i], full->instruments[0].samples[0]->data[i]);
    EXPECT_EQ(s->data[500], 0);
}

// The blob announces 20000 bytes (10000 frames) but its stream is overwritten with a deterministic
// byte pattern, so decoding fails; the module still loads, the failure is counted in
// samplesNotOgg, and the sample is 10000 silent frames.
TEST(VorbisSample, GarbageStreamIsSilenceAndReported) {
    const std::vector<int16_t> pcm = tone(3000);
    XmLayout layout;
    std::vector<uint8_t> bytes = moduleWithOggSample(pcm, &layout);
    const size_t blob = layout.sampleDataOffsets[0];
    put32(bytes, blob, 20000);
    for (size_t i = blob + 4; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 11);
    testing::internal::CaptureStderr();
    XmLoadReport report;
    SongPtr song = loadXmBytes(bytes, &report);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the music player prints the message
    ASSERT_TRUE(song);
    EXPECT_EQ(report.failure, XmLoadFailure::none);
    EXPECT_EQ(report.samplesNotOgg, 1);
    const Sample* s = song->instruments[0].samples[0];
    ASSERT_EQ(s->length, 10000u);
    // Reads 8 frames past the length, so the zeroed buffer extends at least that far.
    for (uint32_t i = 0; i < s->length + 8; ++i) ASSERT_EQ(s->data[i], 0);
}

// The 2000 values are encoded as two interleaved channels; a stereo stream makes the decoder
// return -1 without writing to the buffer or to stderr.
TEST(VorbisSample, StereoStreamLeavesTheSampleSilent) {
    const std::vector<int16_t> pcm = tone(2000);  // 1000 stereo frames
    std::vector<uint8_t> stream;
    ASSERT_TRUE(encodeVorbis(pcm, 2, 44100, 0.4f, stream));
    std::vector<uint8_t> decoded(4000 + 16, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(decodeVorbisSample(uint32_t(stream.size() + 4), 4000, decoded.data(), stream.data()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (uint8_t byte : decoded) ASSERT_EQ(byte, 0);
}

// Type byte 0x40 keeps the Ogg flag but clears the 16-bit bit; the stream still yields 2000 16-bit
// frames, while storedBits records the header's 8-bit claim.
TEST(VorbisSample, CompressedFlagWithoutSixteenBitsStillDecodesFrames) {
    const std::vector<int16_t> pcm = tone(2000);
    XmLayout layout;
    std::vector<uint8_t> bytes = moduleWithOggSample(pcm, &layout);
    bytes[layout.sampleHeaderOffsets[0] + 14] = 0x40;
    SongPtr song = loadXmBytes(bytes);
    ASSERT_TRUE(song);
    const Sample* s = song->instruments[0].samples[0];
    EXPECT_EQ(s->length, 2000u);
    EXPECT_EQ(s->bits, 16);
    EXPECT_EQ(s->storedBits, 8);
    EXPECT_NE(s->data[1999], 0);
}

}  // namespace
