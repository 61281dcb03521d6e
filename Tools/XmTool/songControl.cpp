// The tick hook and the shaping mixer behind meadow-xm's start, hold, mute, solo, gain
// and stereo-separation options.
#include "XmTool/songControl.h"

#include <algorithm>
#include <cmath>

namespace {

// A row no pattern has (at most 256 rows): it reads as empty.
constexpr int32_t kEmptyRow = 256;

struct PlanState {
    TickPlan plan;
    bool startPending = false;
    int64_t frame = 0;       // output frames rendered since the start
    SongPosition row{0, 0};  // the row playing, with the tempo it started with
};
PlanState planState;

void plannedTick(XmPlayer& player, Song* song) {
    PlanState& state = planState;
    if (song->tick == 0) {
        if (state.startPending) {
            startSongAt(player, song, state.plan.start);
            state.startPending = false;
        } else if (state.plan.holdFrame >= 0 && state.frame >= state.plan.holdFrame) {
            // Past the end the song takes no new rows; what sounds runs out as after an
            // empty pattern.
            setNextRow(song, song->orderPosition, kEmptyRow);
        }
    }
    if (song->tick == 0) {
        state.row = {song->nextOrder >= 0 ? song->nextOrder : song->orderPosition,
                     song->nextRow >= 0 ? song->nextRow : song->row, song->speed, song->bpm, song->globalVolume};
    }
    songTick(player, song);
    const int32_t channels = std::clamp<int32_t>(song->channelCount, 0, 32);
    for (int32_t c = 0; c < channels; ++c) {
        if ((state.plan.audibleChannels >> c & 1u) == 0) silenceChannel(player, c);
    }
    if (state.plan.board != nullptr) {
        TickSnapshot snapshot{};
        snapshot.frame = state.frame;
        snapshot.position = state.row;
        for (int32_t c = 0; c < channels; ++c) snapshot.loudness[c] = uint8_t(std::min(channelLoudness(player, c), 127));
        state.plan.board->publish(snapshot);
    }
    state.frame += std::max(song->samplesPerTick, 1);
}

struct Shaping {
    float gain = 1.0f;
    float separation = 1.0f;
};
Shaping shaping;

// The mixer's output of a span, handed to `shape` a chunk at a time to be added to
// destination.
template <class Shape>
void mixShaped(XmPlayer& player, float* destination, int32_t frames, Shape shape) {
    constexpr int32_t kChunk = 1024;
    float mixed[2 * kChunk];
    while (frames > 0) {
        const int32_t count = std::min(frames, kChunk);
        std::fill(mixed, mixed + 2 * count, 0.0f);
        mixSpan(player, mixed, count);
        shape(mixed, destination, count);
        destination += 2 * count;
        frames -= count;
    }
}

// Scaled, and narrowed or widened around the centre.
void separatedMix(XmPlayer& player, float* destination, int32_t frames) {
    mixShaped(player, destination, frames, [](const float* mixed, float* out, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            const float middle = (mixed[2 * i] + mixed[2 * i + 1]) * 0.5f;
            const float side = (mixed[2 * i] - mixed[2 * i + 1]) * 0.5f * shaping.separation;
            out[2 * i] += (middle + side) * shaping.gain;
            out[2 * i + 1] += (middle - side) * shaping.gain;
        }
    });
}

void gainOnlyMix(XmPlayer& player, float* destination, int32_t frames) {
    mixShaped(player, destination, frames, [](const float* mixed, float* out, int32_t count) {
        for (int32_t i = 0; i < 2 * count; ++i) out[i] += mixed[i] * shaping.gain;
    });
}

}  // namespace

void TickBoard::clear() {
    for (Slot& slot : slots) slot.sequence.store(-1, std::memory_order_relaxed);
    published.store(0, std::memory_order_release);
}

void TickBoard::publish(const TickSnapshot& snapshot) {
    const int64_t sequence = published.load(std::memory_order_relaxed);
    Slot& slot = slots[sequence % kSlots];
    slot.sequence.store(-1, std::memory_order_release);
    slot.snapshot = snapshot;
    slot.sequence.store(sequence, std::memory_order_release);
    published.store(sequence + 1, std::memory_order_release);
}

bool TickBoard::at(int64_t frame, TickSnapshot& snapshot) const {
    const int64_t newest = published.load(std::memory_order_acquire) - 1;
    // The ring is far longer than the output's head start, so the slots read here are
    // not being rewritten; the sequence check only guards against a misjudged one.
    for (int64_t sequence = newest; sequence >= 0 && sequence > newest - kSlots; --sequence) {
        const Slot& slot = slots[sequence % kSlots];
        if (slot.sequence.load(std::memory_order_acquire) != sequence) return false;
        if (slot.snapshot.frame <= frame || sequence == 0) {
            snapshot = slot.snapshot;
            return true;
        }
    }
    return false;
}

void applyTickPlan(Song* song, const TickPlan& plan) {
    planState.plan = plan;
    planState.startPending = true;
    planState.frame = 0;
    if (plan.board != nullptr) plan.board->clear();
    song->tickEntry = plannedTick;
}

SpanMixer shapingMixer(double gainDb, double separationPercent) {
    shaping.gain = float(std::pow(10.0, gainDb / 20.0));
    shaping.separation = float(separationPercent / 100.0);
    if (separationPercent != 100.0) return separatedMix;
    if (gainDb != 0.0) return gainOnlyMix;
    return nullptr;
}
