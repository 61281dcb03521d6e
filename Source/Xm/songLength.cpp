// How long a song plays before it repeats, found by running the replayer's own ticks
// without mixing, and the small controls a player needs between ticks.
#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "Xm/xmPlayback.h"

namespace {

int32_t channelsOf(const Song* song) { return std::clamp<int32_t>(song->channelCount, 0, kMaxChannels); }

// What decides which rows follow: the row about to play and each channel's pattern loop
// while one runs (its row and count). The same state twice means the song has come round.
// A finished loop's row is left out: it only matters to a loop end without its own start,
// and keeping it would make the second pass look unlike the first.
std::string positionState(XmPlayer& player, const Song* song) {
    const int32_t order = song->nextOrder >= 0 ? song->nextOrder : song->orderPosition;
    const int32_t row = song->nextRow >= 0 ? song->nextRow : song->row;
    std::string state;
    state.reserve(8 + 8 * size_t(channelsOf(song)));
    for (int32_t value : {order, row}) state.append(reinterpret_cast<const char*>(&value), sizeof value);
    for (int32_t c = 0; c < channelsOf(song); ++c) {
        const Channel* channel = channelAt(player, c);
        const int32_t loopRow = channel->patternLoopCount != 0 ? channel->patternLoopRow : -1;
        for (int32_t value : {loopRow, channel->patternLoopCount})
            state.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    return state;
}

}  // namespace

void setNextRow(Song* song, int32_t order, int32_t row) {
    song->nextOrder = order < 0 || order >= song->songLength ? 0 : order;
    song->nextRow = row < 0 ? 0 : row;
}

void startSongAt(XmPlayer& player, Song* song, const SongPosition& position) {
    setNextRow(song, position.order, position.row);
    if (position.speed >= 0) song->speed = position.speed;
    if (position.bpm > 0) setTempo(player, song, position.bpm);
    if (position.globalVolume >= 0) song->globalVolume = std::min(position.globalVolume, 64);
}

namespace {

// Plays from `start` until the song comes round `passes` times, or, when `songEnd` is
// given, reaches that state (where the whole song comes round). Returns the state the
// next pass would begin with.
std::string measureFrom(XmPlayer& player, Song* song, int32_t rate, const SongPosition& start, int32_t passes,
                        const std::string* songEnd, SongLength& length) {
    length = SongLength{};
    for (SongLength::OrderStart& order : length.orders) order.frame = -1;
    initMixer(player, rate);
    resetSongPlayback(player, song);
    startSongAt(player, song, start);

    const int64_t limit = int64_t(kSongLengthLimitSeconds) * rate;
    std::set<std::string> seen;
    int32_t passesDone = 0;
    while (true) {
        if (song->tick == 0) {
            const int32_t order = song->nextOrder >= 0 ? song->nextOrder : song->orderPosition;
            const int32_t row = song->nextRow >= 0 ? song->nextRow : song->row;
            std::string state = positionState(player, song);
            const bool atSongEnd = songEnd != nullptr && state == *songEnd && length.ticks > 0;
            if (atSongEnd || !seen.insert(state).second) {
                if (++passesDone == passes) {
                    length.repeatOrder = order;
                    length.repeatRow = row;
                    return state;
                }
                seen.clear();
                seen.insert(state);
            }
            if (order >= 0 && order < 256 && length.orders[order].frame < 0) {
                length.orders[order] = {length.frames, {order, row, song->speed, song->bpm, song->globalVolume}};
            }
        }
        if (length.frames >= limit) {
            length.endless = true;
            length.frames = limit;
            return {};
        }
        songTick(player, song);
        length.frames += std::max(song->samplesPerTick, 1);
        length.ticks += 1;
    }
}

}  // namespace

SongLength measureSong(Song* song, int32_t rate, const SongPosition& start, int32_t passes) {
    if (passes < 1) passes = 1;
    // Out of memory throws here as in the record of visited rows below.
    const auto own = std::make_unique<XmPlayer>();
    XmPlayer& player = *own;
    SongLength length;
    if (start.order > 0 && start.order < song->songLength) {
        // Begun later, the song still ends where it would have ended from its start.
        const std::string songEnd = measureFrom(player, song, rate, {0, 0}, 1, nullptr, length);
        measureFrom(player, song, rate, start, passes, length.endless ? nullptr : &songEnd, length);
    } else {
        measureFrom(player, song, rate, start, passes, nullptr, length);
    }
    resetSongPlayback(player, song);
    return length;
}

void silenceChannel(XmPlayer& player, int32_t channel) {
    if (channel < 0 || channel >= kMaxChannels) return;
    setVoiceVolume(voiceAt(player, channel), 0);
    setVoiceVolume(voiceAt(player, channel + kPartnerDistance), 0);
}

int32_t channelLoudness(XmPlayer& player, int32_t channel) {
    if (channel < 0 || channel >= kMaxChannels) return 0;
    int32_t loudest = 0;
    for (const Voice* voice : {voiceAt(player, channel), voiceAt(player, channel + kPartnerDistance)}) {
        if (voice->sample != nullptr) loudest = std::max(loudest, voice->volume);
    }
    return loudest;
}
