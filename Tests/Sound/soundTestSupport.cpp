// The audio tests' hand-made songs, mix signal and scripted device.
#include "soundTestSupport.h"

#include "Sound/Sound.h"

#include <gtest/gtest.h>

#include <cmath>

#include "XmWriter/xmWriter.h"

// The header declares this counter atomic, while signalPhase below is a plain integer, so only
// this count may be read from a thread other than the one rendering.
std::atomic<int32_t> ticksSeen{0};

namespace {

// Touched by whichever single thread renders at the time.
int64_t signalPhase = 0;

}  // namespace

void countingTick(XmPlayer&, Song* song) {
    ticksSeen.fetch_add(1);
    // Writing the tick length back on every tick keeps ticks at kTickFrames frames even after a
    // song effect has changed the length.
    song->samplesPerTick = kTickFrames;
    // Each tick moves the ramp forward by 1000, so a tick boundary shows in the PCM as a step of
    // 1000 on top of the steady climb of one per frame.
    signalPhase += 1000;
}

void signalMixer(XmPlayer&, float* destination, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        // The sawtooth wraps every 30011 frames, ranging from -15000 to 15010. Phase 0 adds -15000
        // to the left channel and +7500 to the right; phase 30011 starts the ramp over at -15000.
        const float value = static_cast<float>(signalPhase++ % 30011) - 15000.0f;
        destination[2 * i] += value;
        destination[2 * i + 1] -= value * 0.5f;
    }
}

void resetSignal() {
    signalPhase = 0;
    ticksSeen.store(0);
}

std::vector<int16_t> renderWithSignal(Song* song, int32_t rate, int64_t start, int64_t end) {
    std::vector<int16_t> pcm;
    // The signal starts from phase 0 with no ticks counted, so the same song and range always give
    // the same PCM.
    resetSignal();
    const bool rendered = renderSongOffline(
        song, rate, start, end,
        [&pcm](const int16_t* samples, int32_t frames) {
            // The samples are interleaved stereo, so each frame is two int16 values.
            pcm.insert(pcm.end(), samples, samples + 2 * frames);
            return true;
        },
        signalMixer);
    EXPECT_TRUE(rendered);
    return pcm;
}

std::unique_ptr<Song> makeCountingSong() {
    auto song = std::make_unique<Song>();
    song->channelCount = 1;
    song->songLength = 1;
    song->defaultTempo = 6;
    song->defaultBpm = 125;
    song->defaultGlobalVolume = 64;
    // This is the same length countingTick writes back on each tick.
    song->samplesPerTick = kTickFrames;
    song->tickEntry = countingTick;
    return song;
}

std::vector<uint8_t> smallModuleBytes() {
    XmSongDesc song;
    song.channels = 2;
    song.orders = {0, 1};
    XmPatternDesc& first = song.addPattern(16);
    first.at(0, 0) = {49, 1, 0, 0, 0};     // C-4, instrument 1
    first.at(4, 1) = {56, 2, 0x30, 0, 0};  // G-4, instrument 2, volume 32
    first.at(8, 0) = {53, 1, 0, 0, 0};
    XmPatternDesc& second = song.addPattern(16);
    second.at(0, 0) = {61, 1, 0, kEffectSpeedTempo, 150};
    second.at(8, 1) = {97, 0, 0, 0, 0};  // key off
    std::vector<int16_t> tone(400);
    // The step 0.0628318 is about 2π/100, so the tone has a period of 100 samples. The 400 samples
    // are four whole cycles, and the loop from 100 to 400 covers three of them.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(12000 * std::sin(double(i) * 0.0628318));
    XmSampleDesc& lead = song.addInstrument("lead").addSample(tone);
    lead.loopMode = kXmLoopForward;
    lead.loopStart = 100;
    lead.loopLength = 300;
    std::vector<int8_t> buzz(64);
    // This is a square wave: 32 samples at +90, then 32 at -90. loopLength 64 below loops the
    // whole sample.
    for (size_t i = 0; i < buzz.size(); ++i) buzz[i] = int8_t(i < 32 ? 90 : -90);
    XmSampleDesc& bass = song.addInstrument("bass").addSample8(buzz);
    bass.loopMode = kXmLoopPingPong;
    bass.loopLength = 64;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(writeXm(song, bytes));
    return bytes;
}

StreamOnDevice::StreamOnDevice(std::unique_ptr<AudioDevice> device) {
    EXPECT_TRUE(openWaveOutOn(std::move(device), 44100));
    // The signal mixer is installed and its phase reset only after the stream has opened on the
    // device.
    audioStream().mixer = signalMixer;
    resetSignal();
}

StreamOnDevice::~StreamOnDevice() {
    // The stream is closed before the real mixer is put back, so no render can run while the mixer
    // pointer is changing.
    closeWaveOut();
    audioStream().mixer = mixSpan;
}
