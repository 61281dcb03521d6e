// The audio output over modules played by the real replayer and mixer.
#include <gtest/gtest.h>

#include <algorithm>

#include "Sound/Sound.h"
#include "Tests/Xm/xmTestSupport.h"
#include "soundTestSupport.h"

namespace {

TEST(Module, OfflineRenderIsTheDeviceRingAndRepeatsExactly) {
    SongPtr song = loadXmBytes(smallModuleBytes());
    ASSERT_TRUE(song);
    std::vector<int16_t> deviceRing;
    {
        StreamOnDevice open;
        waveOutStream().mixer = mixSpan;
        ASSERT_TRUE(playSong(song.get()));
        deviceRing.assign(waveOutStream().ring, waveOutStream().ring + 88400 * 2);
        EXPECT_TRUE(stopSong(song.get()));
    }
    std::vector<int16_t> first;
    std::vector<int16_t> second;
    ASSERT_TRUE(renderSong(song.get(), 44100, 0, 88400, first));
    ASSERT_TRUE(renderSong(song.get(), 44100, 0, 88400, second));
    EXPECT_EQ(first, deviceRing);
    EXPECT_EQ(first, second);
    const auto loudest = std::max_element(first.begin(), first.end(),
                                          [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); });
    EXPECT_GT(std::abs(*loudest), 1000);
}

TEST(Module, FreeingAPlayingSongStopsTheMixingThreadFirst) {
    StreamOnDevice open;
    waveOutStream().mixer = mixSpan;
    Song* song = memory_file::load(smallModuleBytes());
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(playSong(song));
    EXPECT_TRUE(waveOutStream().thread.joinable());
    EXPECT_TRUE(freeSong(song));
    EXPECT_EQ(waveOutStream().song, nullptr);
    EXPECT_FALSE(waveOutStream().thread.joinable());
    EXPECT_EQ(waveOutStream().ring, nullptr);
}

}  // namespace
