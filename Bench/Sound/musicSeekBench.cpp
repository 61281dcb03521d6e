// What a seek in the show's music costs: playSongFrom on the silent stand-in output, which
// rebuilds the replayer's state at the time (its ticks without mixing, the voices moved on)
// and renders the ring's two seconds from there, after stopping the song that plays, as a
// seek on a device does. Reported as
// wall milliseconds per seek, for the times a seek bar or the skip keys reach.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "Files/Files.h"
#include "Sound/Sound.h"
#include "Sound/audioStream.h"

namespace {

Song* showSong() {
    static Song* const song = loadModule(ArchivePlaces{}, "Data.rar://Sounds/laubwald.xm");
    return song;
}

void seekTo(benchmark::State& state) {
    Song* song = showSong();
    if (song == nullptr) {
        state.SkipWithError("Data.rar://Sounds/laubwald.xm not found: run beside Data.rar");
        return;
    }
    const double seconds = double(state.range(0)) / 10.0;
    const auto frame = static_cast<int64_t>(std::llround(seconds * kShowMixRate));
    // A seek stops the playing song and starts it again.
    playSongFrom(song, 0);
    for (auto _ : state) {
        if (!playSongFrom(song, frame)) state.SkipWithError("the song did not start");
    }
    stopSong(song);
}

}  // namespace

// Seconds x 10.
BENCHMARK(seekTo)->Arg(10)->Arg(100)->Arg(380)->Arg(600)->Arg(759)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Loading installs the archive's file operations, which the output wants first. The
    // silent stand-in's position never moves, so its mixing thread renders nothing.
    showSong();
    if (!openWaveOutOn(nullptr, kShowMixRate)) std::fprintf(stderr, "musicSeekBench: the output would not open\n");
    benchmark::RunSpecifiedBenchmarks();
    closeWaveOut();
    return 0;
}
