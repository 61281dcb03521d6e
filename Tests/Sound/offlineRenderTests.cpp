// Offline rendering: the same frames the device is given, and the WAV file that holds them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Sound/Sound.h"
#include "soundTestSupport.h"

namespace {

// The ring holds 88400 stereo frames, so it is copied as 88400 * 2 samples and the offline render
// of frames 0..88400 must equal it value for value.
TEST(OfflineRender, EqualsWhatTheDeviceIsGivenFrameForFrame) {
    std::vector<int16_t> deviceRing;
    {
        StreamOnDevice open;
        auto song = makeCountingSong();
        ASSERT_TRUE(playSong(song.get()));
        deviceRing.assign(audioStream().ring, audioStream().ring + 88400 * 2);
        std::vector<int16_t> refused;
        // While the song is playing, an offline render of that same song is refused.
        EXPECT_FALSE(renderSong(song.get(), 44100, 0, 10, refused));  // the voices are busy
        EXPECT_TRUE(stopSong(song.get()));
    }
    auto song = makeCountingSong();
    const std::vector<int16_t> whole = renderWithSignal(song.get(), 44100, 0, 88400);
    EXPECT_EQ(whole, deviceRing);
    // More than 88400 of the 176800 values must be non-zero, so a silent render cannot pass.
    EXPECT_GT(std::count_if(whole.begin(), whole.end(), [](int16_t s) { return s != 0; }), 88400);

    // A window that starts and ends inside blocks is the same frames, not a new start.
    song = makeCountingSong();
    const std::vector<int16_t> window = renderWithSignal(song.get(), 44100, 1000, 50001);
    // Frames 1000 to 50001 give 49001 frames, or 98002 interleaved samples.
    ASSERT_EQ(window.size(), size_t{49001} * 2);
    EXPECT_TRUE(std::equal(window.begin(), window.end(), deviceRing.begin() + 2 * 1000));

    // An empty range succeeds with no samples, while an end before the start, a rate of 100 and a
    // null song each fail.
    EXPECT_TRUE(renderWithSignal(song.get(), 44100, 500, 500).empty());
    std::vector<int16_t> pcm;
    EXPECT_FALSE(renderSong(song.get(), 44100, 10, 5, pcm));
    EXPECT_FALSE(renderSong(song.get(), 100, 0, 5, pcm));
    EXPECT_FALSE(renderSong(nullptr, 44100, 0, 5, pcm));
}

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    // The top byte is widened to uint32_t before the shift by 24, so it does not land in the sign
    // bit of an int.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}
uint16_t le16(const std::vector<uint8_t>& bytes, size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

TEST(OfflineRender, WavFileHoldsTheSameFramesUnderAPcmHeader) {
    const char* path = "offlineRender.wav";
    std::remove(path);
    auto song = makeCountingSong();
    ASSERT_TRUE(renderSongToWav(song.get(), 22050, 300, 1300, path));
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Frames 300 to 1300 give 1000 frames of 4 bytes each: a 44-byte header, then 4000 data bytes,
    // and a RIFF size of 36 + 4000.
    ASSERT_EQ(bytes.size(), 44u + 1000 * 4);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(le32(bytes, 4), 36u + 4000);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(le32(bytes, 16), 16u);
    EXPECT_EQ(le16(bytes, 20), 1);  // PCM
    EXPECT_EQ(le16(bytes, 22), 2);  // stereo
    EXPECT_EQ(le32(bytes, 24), 22050u);
    EXPECT_EQ(le32(bytes, 28), 22050u * 4);
    EXPECT_EQ(le16(bytes, 32), 4);
    EXPECT_EQ(le16(bytes, 34), 16);
    EXPECT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
    EXPECT_EQ(le32(bytes, 40), 4000u);

    std::vector<int16_t> pcm;
    song = makeCountingSong();
    ASSERT_TRUE(renderSong(song.get(), 22050, 300, 1300, pcm));
    ASSERT_EQ(pcm.size(), 2000u);
    // Each data sample must equal the matching sample of an in-memory render of the same range.
    for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(int16_t(le16(bytes, 44 + 2 * i)), pcm[i]) << i;

    // A path whose folder does not exist makes the WAV render fail.
    EXPECT_FALSE(renderSongToWav(song.get(), 22050, 0, 10, "no/such/folder/x.wav"));
    std::remove(path);
}

}  // namespace
