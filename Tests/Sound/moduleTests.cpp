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
        const Sample* sample = voiceAt(*audioStream().player, v)->sample;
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

// A module that keeps the voices changing: notes retriggered on different rows (the old
// note fading on the partner voice), volume slides, pans, a tempo change, forward,
// ping-pong and unlooped samples that run out, on twelve channels.
SongPtr busyModule() {
    XmSongDesc song;
    song.channels = 12;
    song.orders = {0, 1};
    for (int i = 0; i < 3; ++i) {
        std::vector<int16_t> pcm(3000 + 1500 * size_t(i));
        for (size_t f = 0; f < pcm.size(); ++f)
            pcm[f] = int16_t(9000.0 * std::sin(double(f) * (0.03 + 0.02 * i)) + 3000.0 * std::sin(double(f) * 0.31));
        XmSampleDesc& sample = song.addInstrument().addSample(pcm);
        sample.loopMode = i == 0 ? kXmLoopForward : i == 1 ? kXmLoopPingPong : kXmLoopNone;
        sample.loopStart = uint32_t(pcm.size() / 3);
        sample.loopLength = uint32_t(pcm.size() / 2);
        sample.volume = 50;
    }
    for (int p = 0; p < 2; ++p) {
        XmPatternDesc& pattern = song.addPattern(32);
        for (int c = 0; c < 12; ++c) {
            for (int row = (c * 3 + p) % 5; row < 32; row += 3 + (c + p) % 6) {
                XmCell& cell = pattern.at(row, c);
                cell = {uint8_t(30 + (row * 7 + c * 5 + p * 11) % 50), uint8_t(1 + (row + c) % 3), 0, 0, 0};
                if (row % 4 == 1) cell.effect = kEffectVolumeSlide, cell.parameter = 0x03;
                if (row % 7 == 2) cell.effect = kEffectSetPan, cell.parameter = uint8_t(c * 21);
            }
        }
        pattern.at(16, 0).effect = kEffectSpeedTempo;
        pattern.at(16, 0).parameter = p == 0 ? 0x99 : 0x70;
    }
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(writeXm(song, bytes));
    return loadXmBytes(bytes);
}

// An offline render shares its work with a second thread only when that changes no bit: a
// busy module gives the one-thread render's samples, from any first frame, and a sink
// that has had enough stops the render at once.
TEST(Module, TwoThreadsRenderTheOneThreadsBits) {
    SongPtr song = busyModule();
    ASSERT_TRUE(song);
    auto render = [&](RenderThreads threads, int64_t start, int64_t end) {
        std::vector<int16_t> pcm;
        EXPECT_TRUE(renderSongOffline(
            song.get(), 44100, start, end,
            [&](const int16_t* samples, int32_t frames) {
                pcm.insert(pcm.end(), samples, samples + 2 * frames);
                return true;
            },
            nullptr, threads));
        return pcm;
    };
    const int64_t frames = 44100 * 20;
    const std::vector<int16_t> one = render(RenderThreads::kOne, 0, frames);
    EXPECT_EQ(render(RenderThreads::kTwo, 0, frames), one);
    const std::vector<int16_t> window = render(RenderThreads::kTwo, 123457, frames - 999);
    EXPECT_TRUE(std::equal(window.begin(), window.end(), one.begin() + 2 * 123457, one.end() - 2 * 999));
    EXPECT_GT(std::count_if(one.begin(), one.end(), [](int16_t s) { return std::abs(s) > 2000; }), frames / 4);

    int calls = 0;
    std::vector<int16_t> taken;
    EXPECT_FALSE(renderSongOffline(song.get(), 44100, 0, frames, [&](const int16_t* samples, int32_t count) {
        taken.insert(taken.end(), samples, samples + 2 * count);
        return ++calls < 40;
    }));
    EXPECT_EQ(calls, 40);
    EXPECT_TRUE(std::equal(taken.begin(), taken.end(), one.begin()));
}

// Started at any frame, the device is given from there exactly what the offline render
// gives from there: at a block's start, inside a block, inside a tick, right after a tick
// and several seconds in (past the tempo change), for the prefill and for the lap the
// mixing thread renders after it.
TEST(Module, PlayingFromAnyFrameGivesTheOfflineRendersSamples) {
    SongPtr song = busyModule();
    ASSERT_TRUE(song);
    std::atomic<uint64_t> position{0};
    StreamOnDevice open(std::make_unique<ScriptedDevice>(position));
    audioStream().mixer = mixSpan;
    constexpr int64_t kBlock = 884;
    constexpr int64_t kRing = 88400;
    for (const int64_t start : {int64_t{0}, int64_t{1}, kBlock, kBlock * 7 + 500, int64_t{882 * 6 + 1},
                                int64_t{44100 * 3 + 17}, int64_t{44100 * 9 + kBlock - 1}}) {
        SCOPED_TRACE(testing::Message() << "from frame " << start);
        position = 0;
        ASSERT_TRUE(playSongFrom(song.get(), start));
        const int64_t ringStart = start / kBlock * kBlock;  // the song's frame at ring frame 0
        const int64_t offset = start - ringStart;
        const uint64_t prefilled = audioStreamCounts().blocksMixed;
        std::vector<int16_t> ring(audioStream().ring + offset * 2, audioStream().ring + kRing * 2);
        // The device starts inside the first block and sees the song's frame there.
        EXPECT_EQ(songFrameAtDeviceFrame(audioStream(), offset), start);
        // Near the ring's end, the thread has rendered all but its last block again.
        position = uint64_t(kRing - 1) * 4;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (audioStreamCounts().blocksMixed < prefilled + 99 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<int16_t> lap(audioStream().ring, audioStream().ring + (kRing - kBlock) * 2);
        ASSERT_TRUE(stopSong(song.get()));
        std::vector<int16_t> expected;
        ASSERT_TRUE(renderSong(song.get(), 44100, start, ringStart + 2 * kRing, expected));
        EXPECT_TRUE(std::equal(ring.begin(), ring.end(), expected.begin()));
        EXPECT_TRUE(std::equal(lap.begin(), lap.end(), expected.begin() + (kRing - offset) * 2));
    }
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
    Song* song = loadModule(ArchivePlaces{}, path.c_str(), &report);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Input does not appear to be an Ogg bitstream.\n");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(report.samplesNotOgg, 1);
    freeSong(song);
    std::remove(path.c_str());

    XmLoadReport missing;
    EXPECT_EQ(loadModule(ArchivePlaces{}, path.c_str(), &missing), nullptr);
    EXPECT_EQ(missing.failure, XmLoadFailure::fileMissing);
}

}  // namespace
