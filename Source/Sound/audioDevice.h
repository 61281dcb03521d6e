// The sound output under the audio stream: one device that plays a ring of 16-bit
// stereo PCM in an endless loop and tells how far it has got. Each platform supplies one
// backend; the stream's block arithmetic needs nothing more than this.
//
// Threads: open, startLooping, reset and destruction happen on the main thread;
// playedBytes and ringRewritten are called by the mixing thread.
#pragma once

#include <cstdint>
#include <memory>

class AudioDevice {
public:
    // Closes the device; stops it first when it is still looping.
    virtual ~AudioDevice() = default;

    // Starts sounding `ring` from its first byte and wraps to the start at its end, for
    // ever. `bytes` is a whole number of 4-byte frames. The ring stays owned by the
    // caller and must not move or be freed until reset() (or destruction) returned.
    virtual void startLooping(const int16_t* ring, uint32_t bytes) = 0;

    // Bytes taken from the ring since startLooping, never wrapped (64-bit, so it cannot
    // overflow in practice); 0 while not looping. Everything before this point has been
    // consumed, so the caller may overwrite it.
    virtual uint64_t playedBytes() const = 0;

    // The mixing thread has rewritten blocks behind the play position. A device that reads
    // the ring on a thread of its own publishes the new samples to that thread here.
    virtual void ringRewritten() {}

    // Stops sounding. When it returns the device reads the ring no more.
    virtual void reset() = 0;
};

// The system's default output at `rate` Hz, 16-bit signed little-endian stereo; null
// when there is none (no driver, no card, or only a driver that discards the sound).
std::unique_ptr<AudioDevice> openSystemAudioDevice(int32_t rate);

// A device that accepts a ring and never plays it: its position stays at 0, so a mixing
// thread over it renders nothing after the prefill. Used when no output exists and for
// rendering without one.
std::unique_ptr<AudioDevice> makeNullAudioDevice();

// Asks the system to run the calling thread ahead of ordinary work (the mixing thread
// must not miss its blocks while the main thread draws). A refusal is ignored.
void raiseCurrentThreadForAudio();
