// Render speed of the replayer and mixer, driven the way the audio output's block loop
// drives them: songTick at every tick boundary, mixSpan for the frames in between, in
// blocks of 884 frames at 44100 Hz. Reports seconds of audio rendered per second of CPU
// time on one core ("realtime") and the CPU cost of one voice-frame in nanoseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "Xm/Xm.h"
#include "Xm/xmPlayback.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kBlockFrames = 884;
constexpr int32_t kChannels = 16;
constexpr int32_t kBlocksPerIteration = 100;  // about two seconds of audio

// A song of 16 channels, each with its own instrument and a looping sample (forward on
// even channels, ping-pong on odd ones). `retriggerEvery` rows > 0 restarts every note
// that often (so the partner voices fade out and keep running); 0 holds the first notes.
struct BenchSong {
    explicit BenchSong(int32_t retriggerEvery) {
        song = static_cast<Song*>(std::calloc(1, sizeof(Song)));
        song->channelCount = kChannels;
        song->songLength = 1;
        song->patternSlots = 1;
        song->patternCount = 1;
        song->patterns = static_cast<Pattern*>(std::calloc(1, sizeof(Pattern)));
        song->patterns[0].rows = 64;
        song->patterns[0].cells = static_cast<Cell*>(std::calloc(64 * kChannels, sizeof(Cell)));
        song->instrumentCount = kChannels;
        song->instruments = static_cast<Instrument*>(std::calloc(kChannels, sizeof(Instrument)));
        song->flags = 1;
        song->defaultTempo = 6;
        song->defaultBpm = 125;
        song->defaultGlobalVolume = 64;
        for (int32_t c = 0; c < kChannels; ++c) {
            Instrument& instrument = song->instruments[c];
            Sample* sample = static_cast<Sample*>(std::calloc(1, sizeof(Sample)));
            const uint32_t length = 4000 + 997 * uint32_t(c);
            sample->data = static_cast<int16_t*>(std::calloc(length + 8, sizeof(int16_t)));
            for (uint32_t i = 0; i < length; ++i)
                sample->data[i] = int16_t(12000.0 * std::sin(double(i) * (0.05 + 0.01 * c)));
            sample->length = length;
            sample->loopStart = length / 4;
            sample->loopLength = length - length / 4;
            sample->loopMode = c % 2 == 0 ? kLoopForward : kLoopPingPong;
            const uint32_t end = sample->loopStart + sample->loopLength;
            sample->data[end] = c % 2 == 0 ? sample->data[sample->loopStart] : sample->data[end - 1];
            sample->volume = 48;
            sample->pan = 16 * c;
            sample->bits = 16;
            instrument.sampleCount = 1;
            instrument.samples[0] = sample;
            for (int32_t s = 1; s < 16; ++s) instrument.samples[s] = &emptySample;
            const int32_t step = retriggerEvery > 0 ? retriggerEvery : 64;
            for (int32_t row = 0; row < 64; row += step) {
                Cell& cell = song->patterns[0].cells[row * kChannels + c];
                cell.note = uint8_t(37 + (c * 5 + row) % 36);
                cell.instrument = uint8_t(c + 1);
            }
        }
        if (retriggerEvery == 0) {
            // Hold the notes: jump back to row 1 so the first row never comes again.
            song->patterns[0].cells[63 * kChannels].effect = kEffectPatternBreak;
            song->patterns[0].cells[63 * kChannels].parameter = 0x01;
        }
    }
    ~BenchSong() {
        for (int32_t c = 0; c < kChannels; ++c) {
            std::free(song->instruments[c].samples[0]->data);
            std::free(song->instruments[c].samples[0]);
        }
        std::free(song->instruments);
        std::free(song->patterns[0].cells);
        std::free(song->patterns);
        std::free(song);
    }
    Song* song;
};

// Voices that reach the output: a sample and a gain (faded-out partners run on silently).
int32_t audibleVoices(XmPlayer& player) {
    int32_t count = 0;
    for (int v = 0; v < kMixedVoices; ++v) {
        const Voice* voice = voiceAt(player, v);
        count += voice->sample != nullptr &&
            (voice->leftTarget | voice->rightTarget | voice->rampLeft | voice->rampRight) != 0;
    }
    return count;
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// One block as the audio output renders it.
void renderBlock(XmPlayer& player, Song* song, float* block) {
    std::memset(block, 0, sizeof(float) * 2 * kBlockFrames);
    int32_t done = 0;
    int32_t left = song->samplesToTick;
    while (done < kBlockFrames) {
        if (left == 0) {
            songTick(player, song);
            left = song->samplesPerTick;
        }
        const int32_t n = std::min(left, kBlockFrames - done);
        mixSpan(player, block + 2 * done, n);
        done += n;
        left -= n;
    }
    song->samplesToTick = left;
}

void renderSong(benchmark::State& state, int32_t retriggerEvery) {
    BenchSong bench(retriggerEvery);
    const XmPlayerPtr own = createXmPlayer();
    XmPlayer& player = *own;
    initMixer(player, kRate);
    resetSongPlayback(player, bench.song);
    std::vector<float> block(2 * kBlockFrames);
    for (int32_t i = 0; i < 200; ++i) renderBlock(player, bench.song, block.data());  // past the start-up
    double voiceFrames = 0.0;
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        const double begin = threadCpuSeconds();
        for (int32_t b = 0; b < kBlocksPerIteration; ++b) {
            renderBlock(player, bench.song, block.data());
            benchmark::DoNotOptimize(block.data());
        }
        cpuSeconds += threadCpuSeconds() - begin;
        state.PauseTiming();
        voiceFrames += double(audibleVoices(player)) * kBlocksPerIteration * kBlockFrames;
        state.ResumeTiming();
    }
    const double frames = double(state.iterations()) * kBlocksPerIteration * kBlockFrames;
    state.counters["realtime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
    state.counters["audible_voices"] = voiceFrames / frames;
    state.counters["ns_per_voice_frame"] = cpuSeconds * 1e9 / voiceFrames;
}

// 16 channels holding their looping notes: 16 voices.
void BM_SixteenHeldChannels(benchmark::State& state) { renderSong(state, 0); }
// 16 channels with a new note every 4 rows: each channel's old note keeps running
// silently on its partner voice, so up to 32 voices are mixed.
void BM_SixteenRetriggeredChannels(benchmark::State& state) { renderSong(state, 4); }

BENCHMARK(BM_SixteenHeldChannels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixteenRetriggeredChannels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
