// Hand-made songs, a recognisable mix signal and a scripted device for the audio tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Sound/audioDevice.h"
#include "Sound/audioStream.h"
#include "Xm/Xm.h"

inline constexpr int32_t kTickFrames = 882;  // 125 BPM at 44100 Hz

// Counts its calls and keeps every tick kTickFrames long; also moves the test signal, so
// where ticks fall shows in the rendered PCM.
extern std::atomic<int32_t> ticksSeen;
void countingTick(XmPlayer& player, Song* song);

// Adds a ramp that depends on every frame and tick before it.
void signalMixer(XmPlayer& player, float* destination, int32_t frames);
void resetSignal();

// The offline renderer over the signal mixer, frames [start, end) of a fresh signal.
std::vector<int16_t> renderWithSignal(Song* song, int32_t rate, int64_t start, int64_t end);

// A zero-filled song that the stream can play without patterns or instruments.
std::unique_ptr<Song> makeCountingSong();

// A small two-channel module: a looping 16-bit tone and an 8-bit one, notes on both
// channels, a BPM change in the second pattern.
std::vector<uint8_t> smallModuleBytes();

// A device whose play position the test sets.
class ScriptedDevice final : public AudioDevice {
public:
    explicit ScriptedDevice(std::atomic<uint64_t>& position) : position(position) {}
    void startLooping(const int16_t*, uint32_t, uint32_t) override {}
    uint64_t playedBytes() const override { return position.load(); }
    void reset() override {}

private:
    std::atomic<uint64_t>& position;
};

// Opens the process-wide stream at 44100 Hz on the given device (null: the silent one)
// with the signal mixer; restores the real mixer and closes the stream when destroyed.
class StreamOnDevice {
public:
    explicit StreamOnDevice(std::unique_ptr<AudioDevice> device = nullptr);
    ~StreamOnDevice();
    StreamOnDevice(const StreamOnDevice&) = delete;
    StreamOnDevice& operator=(const StreamOnDevice&) = delete;
};
