// The audio stream's state and block arithmetic, shared by the device path, the
// offline renderer and the tests. Not part of the audio output's public face.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "Sound/Sound.h"
#include "Sound/audioDevice.h"
#include "Xm/Xm.h"

// Sizes of the ring for one rate, in frames (one stereo pair each).
struct StreamSizes {
    int32_t blockFrames;  // about 20 ms, a multiple of 4
    int32_t ringFrames;   // 100 blocks, about 2 s
    int32_t blockCount;
    int32_t rampSteps;  // the mixer's gain ramp length
};
bool isSupportedRate(int32_t rate);  // 8000..192000 Hz
StreamSizes streamSizesFor(int32_t rate);

// The block the device is sounding after `playedBytes` bytes of the looping ring.
int32_t playingBlock(uint64_t playedBytes, const StreamSizes& sizes);
// How many blocks, from fillIndex on, the device has finished and the thread must
// render again before it reaches the playing block.
int32_t blocksToRender(int32_t fillIndex, int32_t playing, int32_t blockCount);

struct AudioStream {
    AudioStream() = default;
    ~AudioStream();  // stops the thread and releases everything still held
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    std::unique_ptr<AudioDevice> device;  // null while closed
    int32_t rate = 0;
    StreamSizes sizes{};
    int16_t* ring = nullptr;            // ringFrames x 2 samples, zero-filled at allocation
    void* mixAllocation = nullptr;      // the float buffer with its alignment slack
    float* mix = nullptr;               // ringFrames x 2 floats, 16-byte aligned
    std::atomic<int32_t> fillIndex{0};  // next block to render; written by the renderer only
    // Blocks rendered since the device started looping the ring, prefill included: the
    // next block rendered is this one in the device's count (mixing thread only).
    uint64_t blocksAhead = 0;
    // Since the output opened: blocks rendered for the device, and the times the mixing
    // thread found the device past everything it had rendered.
    std::atomic<uint64_t> blocksMixed{0};
    std::atomic<uint64_t> underruns{0};
    // Test hook: while set, the mixing thread renders nothing (a stalled machine).
    std::atomic<uint8_t> holdMixing{0};
    // The song's frame at the device's byte 0 (a start later in the song is a whole number
    // of blocks in; the device starts inside the first one). Main thread, set before play.
    int64_t deviceZeroFrame = 0;
    // Where the stream skipped ahead after a stall, in the device's frames: it had rendered
    // up to `rendered`, the device played on past that, and the song went on at `resumed`.
    // `skippedBefore` is what earlier skips left out. Written by the mixing thread under the
    // sequence count (odd while writing), read by the main thread.
    std::atomic<uint32_t> skipSequence{0};
    std::atomic<int64_t> skipRendered{INT64_MAX};
    std::atomic<int64_t> skipResumed{INT64_MAX};
    std::atomic<int64_t> skippedBefore{0};
    Song* song = nullptr;  // the current song; handed over before the thread starts
    // Plays the song: its channels, voices and rate. Null only when out of memory.
    XmPlayerPtr player = createXmPlayer();
    SpanMixer mixer = nullptr;  // null: the player's own mixer
    std::thread thread;
    std::atomic<uint8_t> stopRequested{0};
    std::atomic<uint8_t> fillInProgress{0};
    std::atomic<uint8_t> threadFinished{1};  // 1 whenever no mixing thread runs
};

// The process-wide stream behind openWaveOut/playSong/stopSong.
AudioStream& audioStream();

// openWaveOut with a given device (null: the silent stand-in). False, with nothing
// changed, for a bad rate or a stream without its player.
bool openWaveOutOn(std::unique_ptr<AudioDevice> device, int32_t rate);

// Renders block fillIndex of the stream's song with the stream's player (Xm's block
// renderer and the stream's mixer) and advances fillIndex.
void fillBlock(AudioStream& stream);

// The song's frame the device would play at device frame `deviceFrame` (negative: before
// its start), skips after stalls left out; a frame the device played in a stall (an old lap
// of the ring) maps to the last one rendered before it. Main thread.
int64_t songFrameAtDeviceFrame(const AudioStream& stream, int64_t deviceFrame);

// The device's latest position in the song, in seconds: heard, the listener's place, and
// limit, how far it goes without a new position. Main thread, while a song plays.
struct HeardMusic {
    double heard;
    double limit;
    double wall;  // steadySeconds() of the reading
    bool valid;   // false until the device has played since the start
};
HeardMusic heardMusic();

// True when the open output is a real device that went away.
bool waveOutLost();
// True when the open output's position is a listener's clock (AudioDevice::realTime).
bool waveOutRealTime();

// True once closeWaveOut has been registered with atexit in this process.
bool closeWaveOutRegisteredAtExit();
