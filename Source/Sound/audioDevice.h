// The sound output under the audio stream: one device that plays a ring of 16-bit
// stereo PCM in an endless loop and tells how far it has got. Each platform supplies one
// backend; the stream's block arithmetic needs nothing more than this.
//
// Threads: open, startLooping, reset, setPaused, setMuted, position, lost, starvations and
// destruction happen on the main thread; playedBytes and ringRewritten are called by the
// mixing thread (or the main thread that mixes ahead where there is none).
#pragma once

#include <cstdint>
#include <memory>

// Seconds of the monotonic clock the devices stamp their positions with (steady, arbitrary
// origin, nanosecond resolution where the system has it). Any thread.
double steadySeconds();

// Where a device's playback stood at one moment, in playedBytes's count.
struct DevicePosition {
    uint64_t bytes;         // taken from the ring at that moment
    uint64_t limitBytes;    // it goes no further without a new position (>= bytes)
    uint64_t latencyBytes;  // of `bytes`, those still queued ahead of the listener (an estimate)
    double seconds;         // steadySeconds() when it was taken
    bool valid;             // false until the device has taken anything since startLooping
};

class AudioDevice {
public:
    // Closes the device; stops it first when it is still looping.
    virtual ~AudioDevice() = default;

    // Starts sounding `ring` from byte `firstByte` (< bytes, a whole frame) and wraps to the
    // start at its end, for ever; the count of playedBytes starts at firstByte. `bytes` is a
    // whole number of 4-byte frames. The ring stays owned by the caller and must not move or
    // be freed until reset() (or destruction) returned. The whole ring counts as rendered.
    virtual void startLooping(const int16_t* ring, uint32_t bytes, uint32_t firstByte = 0) = 0;

    // Bytes taken from the ring since startLooping (plus firstByte), never wrapped (64-bit,
    // so it cannot overflow in practice); 0 while not looping. Everything before this point
    // has been consumed, so the caller may overwrite it.
    virtual uint64_t playedBytes() const = 0;

    // The mixing thread has rewritten blocks behind the play position: the ring now holds
    // new sound up to `renderedBytes` of playedBytes's count. A device that reads the ring on
    // a thread of its own publishes the new samples to that thread here; one that waits for
    // sound (waitsForSound) never takes bytes past this point.
    virtual void ringRewritten(uint64_t renderedBytes) { (void)renderedBytes; }

    // True for a device that plays silence instead of bytes not rendered yet, without
    // counting them: it never replays an old lap of the ring, so the stream never skips.
    // Otherwise (a driver that loops the ring by itself) a stalled stream finds the device
    // past what it rendered and must skip ahead.
    virtual bool waitsForSound() const { return false; }

    // Paused, the device takes nothing from the ring (its position holds) and sounds
    // nothing; muted, it takes the ring at its pace and sounds silence.
    virtual void setPaused(bool paused) { (void)paused; }
    virtual void setMuted(bool muted) { (void)muted; }

    // The latest position (see DevicePosition). The default reads playedBytes now, with no
    // latency known.
    virtual DevicePosition position() const;

    // True once the device has gone away while open (unplugged, its server's sink removed,
    // a driver error). It stays true; it plays nothing more.
    virtual bool lost() const { return false; }

    // False for a device whose position is no listener's clock (a driver that writes to a
    // file at whatever pace its sleeps allow): the show then keeps to the wall clock.
    virtual bool realTime() const { return true; }

    // The times a device that waits for sound found none (not while paused).
    virtual uint64_t starvations() const { return 0; }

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
