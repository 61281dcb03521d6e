// Small in-memory songs, instruments and samples for the playback tests. Records are
// calloc'd like the loader's, and released by the fixture's destructor.
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "Xm/Xm.h"
#include "Xm/xmPlayback.h"

// The player the playback tests drive: one per test program, set up anew by each test
// (initMixer, TestSong::start). The short forms below play in it.
inline XmPlayer& testPlayer() {
    static const XmPlayerPtr player = createXmPlayer();
    return *player;
}
inline Voice* voiceAt(int index) { return voiceAt(testPlayer(), index); }
inline Channel* channelAt(int index) { return channelAt(testPlayer(), index); }
inline void initMixer(int32_t rate) { initMixer(testPlayer(), rate); }
inline int32_t mixRate() { return mixRate(testPlayer()); }
inline int32_t rampSteps() { return rampSteps(testPlayer()); }
inline float rampReciprocal() { return testPlayer().rampReciprocal; }
inline void resetSongPlayback(Song* song) { resetSongPlayback(testPlayer(), song); }
inline void songTick(Song* song) { songTick(testPlayer(), song); }
inline void setTempo(Song* song, int32_t bpm) { setTempo(testPlayer(), song, bpm); }
inline void mixSpan(float* destination, int32_t frames) { mixSpan(testPlayer(), destination, frames); }
inline Voice* startVoice(Voice* voice, const Sample* sample) { return startVoice(testPlayer(), voice, sample); }
inline void setVoiceFrequency(Voice* voice, int32_t hertz) { setVoiceFrequency(testPlayer(), voice, hertz); }

// A sample of the given frames; the buffer has the loader's 8 spare frames and its guard
// frame after the loop end.
inline Sample* makeSample(std::initializer_list<int16_t> frames, uint8_t loopMode = kLoopNone, uint32_t loopStart = 0,
                          uint32_t loopLength = 0) {
    Sample* sample = static_cast<Sample*>(std::calloc(1, sizeof(Sample)));
    sample->length = uint32_t(frames.size());
    sample->data = static_cast<int16_t*>(std::calloc(frames.size() + 8, sizeof(int16_t)));
    std::memcpy(sample->data, frames.begin(), frames.size() * sizeof(int16_t));
    sample->bits = 16;
    sample->volume = 64;
    sample->pan = 128;
    sample->loopMode = loopMode;
    if (loopMode == kLoopNone) {
        sample->loopStart = 0;
        sample->loopLength = sample->length;
    } else {
        sample->loopStart = loopStart;
        sample->loopLength = loopLength;
        const uint32_t end = loopStart + loopLength;
        sample->data[end] = loopMode == kLoopPingPong ? sample->data[end - 1] : sample->data[loopStart];
    }
    return sample;
}

inline Sample* makeConstantSample(uint32_t frames, int16_t value, uint8_t loopMode = kLoopForward) {
    Sample* sample = makeSample({0}, loopMode, 0, 1);
    std::free(sample->data);
    sample->data = static_cast<int16_t*>(std::calloc(frames + 8, sizeof(int16_t)));
    for (uint32_t i = 0; i <= frames; ++i) sample->data[i] = value;
    sample->length = frames;
    sample->loopStart = 0;
    sample->loopLength = frames;
    return sample;
}

inline void freeSample(Sample* sample) {
    if (sample == nullptr || sample == &emptySample) return;
    std::free(sample->data);
    std::free(sample);
}

// A voice that plays `sample` at exactly one frame per output frame with settled gains,
// so that every output frame is a sample frame times the gain.
inline Voice* settledVoice(int index, const Sample* sample, int32_t volume, int32_t pan) {
    Voice* voice = voiceAt(index);
    voice->sample = sample;
    voice->direction = kForward;
    setVoicePan(voice, pan);
    setVoiceVolume(voice, volume);
    setVoiceFrequency(voice, mixRate());
    voice->rampLeft = voice->leftTarget * 256;
    voice->rampRight = voice->rightTarget * 256;
    voice->lastLeft = voice->leftTarget;
    voice->lastRight = voice->rightTarget;
    voice->rampFramesLeft = 0;
    return voice;
}

// The left channel of an interleaved buffer.
inline std::vector<float> leftOf(const std::vector<float>& mix) {
    std::vector<float> left;
    for (size_t i = 0; i < mix.size(); i += 2) left.push_back(mix[i]);
    return left;
}

// A song built in memory: `channels` channels, patterns of the given row counts, the given
// order table, and `instruments` instruments whose sample slots are all empty until
// setSample. Frequencies are linear unless `amiga`.
class TestSong {
public:
    TestSong(int32_t channels, std::initializer_list<int32_t> patternRows, std::initializer_list<uint8_t> orders,
             int32_t instruments = 1, bool amiga = false) {
        song = static_cast<Song*>(std::calloc(1, sizeof(Song)));
        song->channelCount = int16_t(channels);
        song->patternSlots = int32_t(patternRows.size());
        song->patternCount = uint16_t(patternRows.size());
        song->patterns = static_cast<Pattern*>(std::calloc(patternRows.size(), sizeof(Pattern)));
        int32_t p = 0;
        for (int32_t rows : patternRows) {
            song->patterns[p].rows = rows;
            song->patterns[p].cells = static_cast<Cell*>(std::calloc(size_t(rows * channels) + 1, sizeof(Cell)));
            ++p;
        }
        song->songLength = int16_t(orders.size());
        int32_t o = 0;
        for (uint8_t order : orders) song->orderTable[o++] = order;
        song->instrumentCount = int16_t(instruments);
        song->instruments = static_cast<Instrument*>(std::calloc(size_t(instruments), sizeof(Instrument)));
        for (int32_t i = 0; i < instruments; ++i)
            for (Sample*& slot : song->instruments[i].samples) slot = &emptySample;
        song->flags = amiga ? 0 : 1;
        song->defaultTempo = 6;
        song->defaultBpm = 125;
        song->defaultGlobalVolume = 64;
        song->tickEntry = songTick;
    }
    ~TestSong() {
        for (int32_t p = 0; p < song->patternSlots; ++p) std::free(song->patterns[p].cells);
        std::free(song->patterns);
        for (int32_t i = 0; i < song->instrumentCount; ++i)
            for (int32_t s = 0; s < 16; ++s) {
                Sample* sample = song->instruments[i].samples[s];
                bool seen = false;
                for (int32_t t = 0; t < s; ++t) seen = seen || song->instruments[i].samples[t] == sample;
                if (!seen) freeSample(sample);
            }
        std::free(song->instruments);
        std::free(song);
    }
    TestSong(const TestSong&) = delete;
    TestSong& operator=(const TestSong&) = delete;

    Cell& cell(int32_t pattern, int32_t row, int32_t channel) {
        return song->patterns[pattern].cells[row * song->channelCount + channel];
    }
    // note 1..96 (49 = real note 48 with relative note 0), instrument 1-based, 0 = none.
    void put(int32_t pattern, int32_t row, int32_t channel, uint8_t note, uint8_t instrument, uint8_t effect = 0,
             uint8_t parameter = 0, uint8_t volume = 0) {
        cell(pattern, row, channel) = Cell{note, instrument, volume, effect, parameter};
    }
    Instrument& instrument(int32_t index) { return song->instruments[index]; }
    // Every note of the instrument plays `sample` (owned by the song from now on).
    Sample* setSample(int32_t instrumentIndex, Sample* sample) {
        Instrument& target = song->instruments[instrumentIndex];
        target.sampleCount = 1;
        target.samples[0] = sample;
        std::memset(target.keymap, 0, sizeof target.keymap);
        return sample;
    }
    void start(int32_t rate = 44100) {
        initMixer(rate);
        resetSongPlayback(song);
    }
    void ticks(int32_t count) {
        for (int32_t i = 0; i < count; ++i) songTick(song);
    }
    // Runs `rows` rows and returns (order position, value of `channel`'s volume) after each
    // row's first tick: a C effect with the row number on that channel marks the row played.
    std::vector<std::pair<int32_t, int32_t>> playedRows(int32_t rows, int32_t channel) {
        std::vector<std::pair<int32_t, int32_t>> played;
        for (int32_t guard = 0; int32_t(played.size()) < rows && guard < 100000; ++guard) {
            const bool rowStart = song->tick == 0;
            songTick(song);
            if (rowStart) played.emplace_back(song->orderPosition, channelAt(channel)->volume);
        }
        return played;
    }
    // Marks every row of a pattern on `channel` with C<row>.
    void markRows(int32_t pattern, int32_t channel) {
        for (int32_t r = 0; r < song->patterns[pattern].rows; ++r)
            put(pattern, r, channel, 0, 0, kEffectSetVolume, uint8_t(r));
    }

    Song* song;
};
