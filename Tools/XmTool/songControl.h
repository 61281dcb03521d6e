// What meadow-xm does to a playing song between the replayer and the output: where it
// starts, where it stops taking new rows, which channels sound, gain and stereo width
// after the mixer, and a board of recent positions for the live status line.
//
// Threads: the tick hook and the shaping mixer run where the song is rendered (the main
// thread for a render, the mixing thread while playing). The plan and the shaping are set
// on the main thread while the song does not play; the board is written by the tick hook
// and read by the main thread.
// State: one plan, one shaping and one board for the process (the replayer's tick hook
// and the stream's mixer are plain functions).
#pragma once

#include <atomic>
#include <cstdint>

#include "Sound/Sound.h"
#include "Xm/Xm.h"

// A snapshot of one tick, for the status line.
struct TickSnapshot {
    int64_t frame;          // output frame at which the tick starts, counted from the plan's start
    SongPosition position;  // the row playing, with the tempo it started with (to resume from)
    uint8_t loudness[32];   // 0..127 per channel
};

// Recent ticks in a ring, long enough to cover the output stream's head start.
class TickBoard {
public:
    void clear();
    void publish(const TickSnapshot& snapshot);  // tick hook
    // The latest tick that starts at or before `frame`; false when none was published yet.
    bool at(int64_t frame, TickSnapshot& snapshot) const;

private:
    static constexpr int kSlots = 2048;
    struct Slot {
        std::atomic<int64_t> sequence{-1};
        TickSnapshot snapshot{};
    };
    Slot slots[kSlots];
    std::atomic<int64_t> published{0};
};

struct TickPlan {
    SongPosition start{0, 0};
    int64_t holdFrame = -1;          // from this frame (counted from the start) rows play empty; -1 never
    uint32_t audibleChannels = ~0u;  // bit c: channel c sounds
    TickBoard* board = nullptr;      // null: no snapshots
};

// Installs `plan` for the next render or playSong of `song` and makes the song's tick
// entry the plan's hook.
void applyTickPlan(Song* song, const TickPlan& plan);

// Gain (dB) and stereo separation (percent: 100 the mixer as it is, 0 mono, up to 200)
// applied to the mixer's float output. The mixer to hand to the renderer or the stream:
// null (the mixer itself, bit for bit) when neither changes anything.
SpanMixer shapingMixer(double gainDb, double separationPercent);
