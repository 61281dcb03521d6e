// The audio stream over winmm: the mixing thread follows the device's own play
// position. Skipped where there is no wave-out device; in CI, Wine's driver plays into
// ALSA's null sink.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Sound/Sound.h"
#include "soundTestSupport.h"

TEST(WinmmStream, TheMixingThreadRefillsBehindThePlayPositionAndStopsCleanly) {
    if (!openWaveOut(44100)) {
        closeWaveOut();
        GTEST_SKIP() << "no wave-out device here";
    }
    AudioStream& stream = audioStream();
    stream.mixer = signalMixer;
    resetSignal();
    auto song = makeCountingSong();
    ASSERT_TRUE(playSong(song.get()));
    // The whole ring is rendered before the device starts; the thread may be past it by now.
    const int32_t prefillTicks = 88400 / kTickFrames + 1;
    EXPECT_GE(ticksSeen.load(), prefillTicks);

    // Once the device has played a few blocks, the thread renders them again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ticksSeen.load() < prefillTicks + 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(ticksSeen.load(), prefillTicks + 10) << "the device's position never moved on";
    EXPECT_GT(stream.device->playedBytes(), 0u);

    EXPECT_TRUE(stopSong(song.get()));
    EXPECT_EQ(stream.threadFinished.load(), 1);
    EXPECT_EQ(stream.ring, nullptr);
    closeWaveOut();
    stream.mixer = mixSpan;
}
