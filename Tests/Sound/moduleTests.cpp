// The audio output over modules played by the real replayer and mixer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "Sound/Sound.h"
#include "Tests/Support/scratchFolder.h"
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
        audioStream().mixer = mixSpan;
        ASSERT_TRUE(playSong(song.get()));
        deviceRing.assign(audioStream().ring, audioStream().ring + 88400 * 2);
        EXPECT_TRUE(stopSong(song.get()));
    }
    std::vector<int16_t> first;
    std::vector<int16_t> second;
    ASSERT_TRUE(renderSong(song.get(), 44100, 0, 88400, first));
    ASSERT_TRUE(renderSong(song.get(), 44100, 0, 88400, second));
    EXPECT_EQ(first, deviceRing);
    EXPECT_EQ(first, second);
    const auto loudest =
        std::max_element(first.begin(), first.end(), [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); });
    EXPECT_GT(std::abs(*loudest), 1000);
}

TEST(Module, FreeingAPlayingSongStopsTheMixingThreadFirst) {
    StreamOnDevice open;
    audioStream().mixer = mixSpan;
    Song* song = memory_file::load(smallModuleBytes());
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(playSong(song));
    EXPECT_TRUE(audioStream().thread.joinable());
    EXPECT_TRUE(freeSong(song));
    EXPECT_EQ(audioStream().song, nullptr);
    EXPECT_FALSE(audioStream().thread.joinable());
    EXPECT_EQ(audioStream().ring, nullptr);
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
    audioStream().mixer = mixSpan;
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

// Each song plays in a player of its own: rendering one offline while another plays on the
// device gives both exactly what each gives alone.
TEST(Module, RendersOneSongOfflineWhileAnotherPlays) {
    SongPtr playing = loadXmBytes(smallModuleBytes());
    SongPtr rendered = loadXmBytes(oneChannelModuleBytes());
    ASSERT_TRUE(playing);
    ASSERT_TRUE(rendered);
    std::vector<int16_t> playingAlone;
    std::vector<int16_t> renderedAlone;
    ASSERT_TRUE(renderSong(playing.get(), 44100, 0, 88400 + 44200, playingAlone));
    ASSERT_TRUE(renderSong(rendered.get(), 44100, 0, 88400, renderedAlone));

    std::atomic<uint64_t> position{0};
    StreamOnDevice open(std::make_unique<ScriptedDevice>(position));
    audioStream().mixer = mixSpan;
    ASSERT_TRUE(playSong(playing.get()));
    std::vector<int16_t> refused;
    EXPECT_FALSE(renderSong(playing.get(), 44100, 0, 100, refused));  // one song, one playing state
    position = uint64_t{44200} * 4;  // the device is half way: the thread renders blocks 0..49 again
    std::vector<int16_t> renderedMeanwhile;
    ASSERT_TRUE(renderSong(rendered.get(), 44100, 0, 88400, renderedMeanwhile));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (audioStream().fillIndex.load() != 50 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(audioStream().fillIndex.load(), 50);
    std::vector<int16_t> ring(audioStream().ring, audioStream().ring + 88400 * 2);
    EXPECT_TRUE(stopSong(playing.get()));

    EXPECT_EQ(renderedMeanwhile, renderedAlone);
    // Blocks 0..49 hold the second lap, blocks 50..99 still the first.
    const std::vector<int16_t> secondLap(playingAlone.begin() + 88400 * 2, playingAlone.end());
    EXPECT_TRUE(std::equal(secondLap.begin(), secondLap.end(), ring.begin()));
    EXPECT_TRUE(std::equal(ring.begin() + 44200 * 2, ring.end(), playingAlone.begin() + 44200 * 2));
}

// The loader only counts compressed samples that are no Ogg stream; loading a module to
// play prints the music's one message for each. A missing file says so.
TEST(Module, LoadingPrintsTheMessageForASampleThatIsNoOggStream) {
    XmSongDesc desc;
    desc.channels = 1;
    desc.orders = {0};
    desc.addPattern(1);
    desc.addInstrument("ogg").addSample(std::vector<int16_t>(500, 1000)).ogg = true;
    XmLayout layout;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writeXm(desc, bytes, &layout));
    for (size_t i = layout.sampleDataOffsets[0] + 4; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 11);
    const std::string path = testsupport::scratchPath("noOggStream.xm");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);

    testing::internal::CaptureStderr();
    XmLoadReport report;
    Song* song = loadModule(path.c_str(), &report);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Input does not appear to be an Ogg bitstream.\n");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(report.samplesNotOgg, 1);
    freeSong(song);
    std::remove(path.c_str());

    XmLoadReport missing;
    EXPECT_EQ(loadModule(path.c_str(), &missing), nullptr);
    EXPECT_EQ(missing.failure, XmLoadFailure::fileMissing);
}

}  // namespace
