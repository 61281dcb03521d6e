// The audio stream over a scripted device: block sizes, prefill, rendering what was
// played, stalls, and songs across the end of the ring.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "Sound/Sound.h"
#include "soundTestSupport.h"

namespace {

TEST(StreamSizes, DerivedFromTheRate) {
    struct Case {
        int32_t rate;
        StreamSizes expected;
    };
    const Case cases[] = {
        {22050, {444, 44400, 100, 64}},
        {44100, {884, 88400, 100, 128}},
        {48000, {960, 96000, 100, 139}},
    };
    for (const Case& c : cases) {
        const StreamSizes sizes = streamSizesFor(c.rate);
        EXPECT_EQ(sizes.blockFrames, c.expected.blockFrames) << c.rate;
        EXPECT_EQ(sizes.ringFrames, c.expected.ringFrames) << c.rate;
        EXPECT_EQ(sizes.blockCount, c.expected.blockCount) << c.rate;
        EXPECT_EQ(sizes.rampSteps, c.expected.rampSteps) << c.rate;
    }
}

TEST(FloatToPcm16, RoundsToEvenThenClamps) {
    const std::vector<std::pair<float, int16_t>> cases = {
        {32767.5f, 32767}, {-32768.5f, -32768}, {0.5f, 0},          {1.5f, 2},      {2.5f, 2},        {-0.5f, 0},
        {-1.5f, -2},       {40000.f, 32767},    {-40000.f, -32768}, {1e30f, 32767}, {-1e30f, -32768}, {-7.49f, -7},
    };
    std::vector<float> source;
    for (const auto& c : cases) source.push_back(c.first);
    std::vector<int16_t> pcm(source.size(), 1234);
    floatToPcm16(pcm.data(), source.data(), static_cast<int32_t>(source.size() / 2));
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(pcm[i], cases[i].second) << "input " << cases[i].first;

    std::vector<int16_t> untouched(4, 1234);
    floatToPcm16(untouched.data(), source.data(), 0);
    floatToPcm16(untouched.data(), source.data(), -3);
    floatToPcm16(nullptr, source.data(), 2);
    floatToPcm16(untouched.data(), nullptr, 2);
    EXPECT_EQ(untouched, std::vector<int16_t>(4, 1234));
}

TEST(MixingThreadArithmetic, PlayingBlockAndBlocksBehindIt) {
    const StreamSizes sizes = streamSizesFor(44100);
    EXPECT_EQ(playingBlock(100000, sizes), 28);              // 25000 frames / 884
    EXPECT_EQ(playingBlock(uint64_t{88400} * 4, sizes), 0);  // one whole lap
    EXPECT_EQ(playingBlock(uint64_t{88400} * 4 * 1000003 + 100000, sizes), 28);
    EXPECT_EQ(playingBlock(uint64_t{88400} * 4 - 4, sizes), 99);
    EXPECT_EQ(blocksToRender(20, 28, 100), 8);  // blocks 20..27
    EXPECT_EQ(blocksToRender(95, 3, 100), 8);   // across the ring's end
    EXPECT_EQ(blocksToRender(28, 28, 100), 0);
}

// Spans handed to the mixer and ticks, in order: a tick is logged as -1.
std::vector<int32_t> renderLog;
void loggingMixer(XmPlayer&, float*, int32_t frames) { renderLog.push_back(frames); }
void loggingTick(XmPlayer&, Song* song) {
    renderLog.push_back(-1);
    song->samplesPerTick = kTickFrames;
}

TEST(FillBlock, TickStraddlingABlockEndContinuesInTheNextBlock) {
    AudioStream stream;
    stream.sizes = streamSizesFor(44100);
    stream.ring = static_cast<int16_t*>(std::calloc(88400 * 2, sizeof(int16_t)));
    stream.mixAllocation = std::calloc(88400 * 2 + 4, sizeof(float));
    stream.mix = static_cast<float*>(stream.mixAllocation);
    stream.mixer = loggingMixer;
    auto song = makeCountingSong();
    song->tickEntry = loggingTick;
    song->samplesToTick = 884 - 500;  // a tick starts 500 frames before the block's end
    stream.song = song.get();
    stream.fillIndex = 99;

    renderLog.clear();
    fillBlock(stream);
    EXPECT_EQ(renderLog, (std::vector<int32_t>{384, -1, 500}));
    EXPECT_EQ(song->samplesToTick, 382);
    EXPECT_EQ(stream.fillIndex.load(), 0);  // wrapped

    renderLog.clear();
    fillBlock(stream);
    EXPECT_EQ(renderLog, (std::vector<int32_t>{382, -1, 502}));
    EXPECT_EQ(song->samplesToTick, 380);
    EXPECT_EQ(stream.fillIndex.load(), 1);
    stream.song = nullptr;
}

TEST(PlaySong, PrefillsTheWholeRingAndStopsTwice) {
    StreamOnDevice open;
    auto song = makeCountingSong();
    EXPECT_FALSE(playSong(nullptr));
    ASSERT_TRUE(playSong(song.get()));
    AudioStream& stream = audioStream();
    EXPECT_EQ(stream.fillIndex.load(), 0);
    // 88400 frames of 882-frame ticks: ticks at frames 0, 882, ..., 88200.
    EXPECT_EQ(ticksSeen.load(), 101);
    EXPECT_EQ(song->samplesToTick, 101 * kTickFrames - 88400);
    EXPECT_NE(stream.ring[2 * 88399], 0);  // the last block holds the signal too
    EXPECT_EQ(stream.song, song.get());

    EXPECT_TRUE(stopSong(song.get()));
    EXPECT_EQ(stream.song, nullptr);
    EXPECT_EQ(stream.ring, nullptr);
    EXPECT_FALSE(stream.thread.joinable());
    EXPECT_EQ(stream.threadFinished.load(), 1);
    EXPECT_TRUE(stopSong(song.get()));
    EXPECT_FALSE(stopSong(nullptr));
}

bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(MixingThread, RendersWhatTheDeviceHasPlayedAndNoMore) {
    std::atomic<uint64_t> position{0};
    StreamOnDevice open(std::make_unique<ScriptedDevice>(position));
    auto song = makeCountingSong();
    ASSERT_TRUE(playSong(song.get()));
    AudioStream& stream = audioStream();

    EXPECT_EQ(playedSeconds(), 0.0);
    position = 100000;  // inside block 28: blocks 0..27 are free again
    EXPECT_DOUBLE_EQ(playedSeconds(), 25000.0 / 44100.0);
    ASSERT_TRUE(waitFor([&] { return stream.fillIndex.load() == 28; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(stream.fillIndex.load(), 28);

    position = uint64_t{88400} * 4 + 8;  // a lap later, back in block 0
    ASSERT_TRUE(waitFor([&] { return stream.fillIndex.load() == 0; }));

    EXPECT_TRUE(stopSong(song.get()));
    EXPECT_EQ(playedSeconds(), 0.0);
    // 2 * 88400 frames rendered in all, ticks every 882 frames from frame 0.
    EXPECT_EQ(ticksSeen.load(), 2 * 88400 / kTickFrames + 1);
}

void setAudioStatsVariable(const char* value) {
#ifdef _WIN32
    _putenv_s("MEADOW_AUDIO_STATS", value);
#else
    setenv("MEADOW_AUDIO_STATS", value, 1);
#endif
}

// A thread held up for more than a ring (a stalled machine) must not leave the device to
// replay blocks it has already played: it skips to the block after the one the device
// reads, renders the ring from there, never writes the block being read, and counts one
// underrun. MEADOW_AUDIO_STATS=1 prints the counts when the output closes.
TEST(MixingThread, AfterAStallSkipsAheadToTheDevice) {
    std::atomic<uint64_t> position{0};
    StreamOnDevice open(std::make_unique<ScriptedDevice>(position));
    auto song = makeCountingSong();
    ASSERT_TRUE(playSong(song.get()));
    AudioStream& stream = audioStream();
    EXPECT_EQ(audioStreamCounts().blocksMixed, 100u);  // the prefill

    stream.holdMixing = 1;
    position = uint64_t{88400 + 10 * 884} * 4 + 8;  // a lap and ten blocks on: block 10 sounds
    const std::vector<int16_t> before(stream.ring, stream.ring + 88400 * 2);
    stream.holdMixing = 0;
    ASSERT_TRUE(waitFor([&] { return audioStreamCounts().blocksMixed == 199; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::vector<int16_t> after(stream.ring, stream.ring + 88400 * 2);
    EXPECT_EQ(audioStreamCounts().blocksMixed, 199u);
    EXPECT_EQ(audioStreamCounts().underruns, 1u);
    EXPECT_EQ(stream.fillIndex.load(), 10);
    EXPECT_TRUE(stopSong(song.get()));

    auto block = [](const std::vector<int16_t>& ring, int index) {
        return std::vector<int16_t>(ring.begin() + index * 884 * 2, ring.begin() + (index + 1) * 884 * 2);
    };
    EXPECT_EQ(block(after, 10), block(before, 10));
    // The song's frames the device played: up to the skip as they were, then the old lap
    // (held at the last frame rendered), then the song from where it was.
    EXPECT_EQ(songFrameAtDeviceFrame(stream, 88000), 88000);
    EXPECT_EQ(songFrameAtDeviceFrame(stream, 90000), 88400);
    EXPECT_EQ(songFrameAtDeviceFrame(stream, 111 * 884 + 5), 88405);
    for (int b = 0; b < 100; ++b) {
        if (b != 10) {
            EXPECT_NE(block(after, b), block(before, b)) << "block " << b << " was not rendered again";
        }
    }

    setAudioStatsVariable("1");
    testing::internal::CaptureStderr();
    closeWaveOut();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "meadow: audio: 199 blocks mixed, 1 underruns\n");
    setAudioStatsVariable("");
}

// A device that plays silence rather than an old lap: one that has taken everything rendered
// waits there; the thread renders on from it with no skip, and tells it how far it may go.
class WaitingDevice final : public AudioDevice {
public:
    explicit WaitingDevice(std::atomic<uint64_t>& position, std::atomic<uint64_t>& rendered)
        : position(position), rendered(rendered) {}
    void startLooping(const int16_t*, uint32_t bytes, uint32_t) override { rendered = bytes; }
    uint64_t playedBytes() const override { return position.load(); }
    void ringRewritten(uint64_t renderedBytes) override { rendered = renderedBytes; }
    bool waitsForSound() const override { return true; }
    void reset() override {}

private:
    std::atomic<uint64_t>& position;
    std::atomic<uint64_t>& rendered;
};

TEST(MixingThread, ADeviceThatWaitsIsNeverSkipped) {
    std::atomic<uint64_t> position{0};
    std::atomic<uint64_t> rendered{0};
    StreamOnDevice open(std::make_unique<WaitingDevice>(position, rendered));
    auto song = makeCountingSong();
    ASSERT_TRUE(playSong(song.get()));
    EXPECT_EQ(rendered.load(), uint64_t{88400} * 4);
    position = uint64_t{88400} * 4;  // everything played: the device waits at the ring's end
    ASSERT_TRUE(waitFor([&] { return audioStreamCounts().blocksMixed == 200; }));
    EXPECT_EQ(audioStreamCounts().underruns, 0u);
    EXPECT_EQ(rendered.load(), uint64_t{2 * 88400} * 4);
    EXPECT_EQ(songFrameAtDeviceFrame(audioStream(), 100000), 100000);
    EXPECT_TRUE(stopSong(song.get()));
}

TEST(OpenWaveOut, NothingStartsWhileNoOutputIsOpen) {
    closeWaveOut();
    EXPECT_FALSE(audioStream().device);
    auto song = makeCountingSong();
    EXPECT_FALSE(playSong(song.get()));
    EXPECT_FALSE(audioStream().thread.joinable());
}

}  // namespace

#if !defined(_WIN32)
namespace {

// Opens the stream on SDL's disk driver writing to `file`, with the counting signal as its
// mixer; the driver goes back to dummy for everything after. False when SDL has no disk driver.
bool openOnSdlDisk(const char* file) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file, 1);
    const bool opened = openWaveOut(44100);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!opened) return false;
    audioStream().mixer = signalMixer;
    resetSignal();
    return true;
}

// SDL's disk driver stands in for a sound card: it takes the callback's bytes at the pace
// of real playback and writes them to a file, so the backend's wrapping and byte counter
// can be checked against the offline render.
TEST(SdlBackend, FeedsTheDeviceTheSongAcrossTheEndOfTheRing) {
    const char* capture = "sdlDisk.raw";
    std::remove(capture);
    if (!openOnSdlDisk(capture)) GTEST_SKIP() << "SDL has no disk driver here";
    auto song = makeCountingSong();
    ASSERT_TRUE(playSong(song.get()));
    // The device sounded silence while paused before the song started; wait (on a busy
    // machine possibly longer than real time) until it has taken more than the whole
    // 2.004 s ring after that.
    const int64_t frames = 95000;
    const auto readCapture = [&] {
        std::ifstream file(capture, std::ios::binary);
        std::vector<int16_t> samples;
        int16_t sample = 0;
        while (file.read(reinterpret_cast<char*>(&sample), sizeof sample)) samples.push_back(sample);
        return samples;
    };
    const auto soundedFrames = [](const std::vector<int16_t>& samples) {
        const auto first = std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
        return (samples.end() - first) / 2;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(2400));
    for (int wait = 0; wait < 200 && soundedFrames(readCapture()) < frames; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(stopSong(song.get()));
    closeWaveOut();
    audioStream().mixer = mixSpan;

    const std::vector<int16_t> written = readCapture();
    const auto first = std::find_if(written.begin(), written.end(), [](int16_t s) { return s != 0; });
    ASSERT_GE(written.end() - first, frames * 2);
    auto again = makeCountingSong();
    const std::vector<int16_t> expected = renderWithSignal(again.get(), 44100, 0, frames);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), first));
    std::remove(capture);
}

// A mixing thread held up for longer than the ring: the SDL device takes what was rendered
// and then waits, in silence, at its end (no old lap of the ring replayed); it counts the
// starvation as an underrun, and goes on with the song once the thread renders again.
TEST(SdlBackend, WaitsAtTheEndOfTheRenderedSoundInsteadOfReplayingTheRing) {
    if (!openOnSdlDisk("/dev/null")) GTEST_SKIP() << "SDL has no disk driver here";
    auto song = makeCountingSong();
    audioStream().holdMixing = 1;
    ASSERT_TRUE(playSong(song.get()));
    AudioStream& stream = audioStream();
    const uint64_t ringBytes = uint64_t{88400} * 4;
    ASSERT_TRUE(waitFor([&] { return stream.device->playedBytes() == ringBytes; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(stream.device->playedBytes(), ringBytes);
    EXPECT_EQ(audioStreamCounts().underruns, 1u);
    const DevicePosition held = stream.device->position();
    EXPECT_TRUE(held.valid);
    EXPECT_EQ(held.bytes, ringBytes);
    EXPECT_EQ(held.limitBytes, ringBytes);

    stream.holdMixing = 0;
    ASSERT_TRUE(waitFor([&] { return stream.device->playedBytes() > ringBytes + 44100; }));
    EXPECT_EQ(audioStreamCounts().underruns, 1u);
    EXPECT_EQ(songFrameAtDeviceFrame(stream, 88400 + 1000), 88400 + 1000);
    EXPECT_TRUE(stopSong(song.get()));
    closeWaveOut();
    audioStream().mixer = mixSpan;
}

}  // namespace
#endif  // the SDL backend
