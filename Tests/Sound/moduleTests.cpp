// The audio output over modules played by the real replayer and mixer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "Sound/Sound.h"
#include "Tests/Xm/xmTestSupport.h"
#include "XmWriter/xmWriter.h"
#include "Xm/xmPlayback.h"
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

// One channel, one looping note: fewer channels than the small module has.
std::vector<uint8_t> oneChannelModuleBytes() {
    XmSongDesc song;
    song.channels = 1;
    song.orders = {0};
    song.addPattern(16).at(0, 0) = {49, 1, 0, 0, 0};
    std::vector<int16_t> tone(256);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000 * std::sin(double(i) * 0.1));
    XmSampleDesc& sample = song.addInstrument("tone").addSample(tone);
    sample.loopMode = kXmLoopForward;
    sample.loopLength = 256;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(writeXm(song, bytes));
    return bytes;
}

// A song that follows a freed one on the same open output finds no voice of the old song:
// neither the channels it does not have nor the partners a new note moved the old ones to.
TEST(Module, StartingASongLeavesNoVoiceOnThePreviousSong) {
    StreamOnDevice open;
    waveOutStream().mixer = mixSpan;
    Song* first = memory_file::load(smallModuleBytes());
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(playSong(first));
    EXPECT_TRUE(freeSong(first));

    SongPtr second = loadXmBytes(oneChannelModuleBytes());
    ASSERT_TRUE(second);
    ASSERT_TRUE(playSong(second.get()));  // prefills two seconds: under ASan a stale voice shows here
    ASSERT_TRUE(stopSong(second.get()));
    std::set<const Sample*> own;
    for (int16_t i = 0; i < second->instrumentCount; ++i)
        for (int32_t s = 0; s < second->instruments[i].sampleCount; ++s) own.insert(second->instruments[i].samples[s]);
    int sounding = 0;
    for (int v = 0; v < kVoiceCount; ++v) {
        const Sample* sample = voiceAt(v)->sample;
        if (sample == nullptr) continue;
        ++sounding;
        EXPECT_TRUE(own.count(sample)) << "voice " << v << " still plays a sample of the freed song";
    }
    EXPECT_GT(sounding, 0);
}

}  // namespace
