// The audio stream: one looping ring of 16-bit stereo PCM that the device plays for
// ever, and the mixing thread that re-renders each block once the device is past it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#if defined(__SSE2__) && !defined(MEADOW_SCALAR_MIX)
#include <emmintrin.h>
#define MEADOW_SSE2_PCM 1
#endif

#include "Sound/Sound.h"
#include "Sound/audioStream.h"
#include "Xm/Xm.h"

namespace {

constexpr int32_t kBufferMilliseconds = 1000;
constexpr int32_t kBlockMilliseconds = 20;
constexpr int32_t kBytesPerFrame = 4;
constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr auto kStopPollInterval = std::chrono::milliseconds(1);  // a seek stops and starts

AudioStream processStream;

void releaseBuffers(AudioStream& stream) {
    std::free(stream.mixAllocation);
    stream.mixAllocation = nullptr;
    stream.mix = nullptr;
    std::free(stream.ring);
    stream.ring = nullptr;
}

bool allocateBuffers(AudioStream& stream) {
    const size_t frames = static_cast<size_t>(stream.sizes.ringFrames);
    stream.ring = static_cast<int16_t*>(std::calloc(frames * 2, sizeof(int16_t)));
    // 256 bytes of slack, so the float area can start on a 16-byte boundary.
    stream.mixAllocation = std::calloc(frames * 2 * sizeof(float) + 256, 1);
    const auto address = reinterpret_cast<uintptr_t>(stream.mixAllocation);
    stream.mix = reinterpret_cast<float*>((address + 15) & ~uintptr_t{15});
    if (stream.ring != nullptr && stream.mixAllocation != nullptr) return true;
    releaseBuffers(stream);
    return false;
}

// The first half of playSong, shared with the offline renderer: the song starts over
// and the stream gets fresh buffers, with fillIndex at block 0. False, with no song
// current, when the buffers cannot be had.
bool beginSong(AudioStream& stream, Song* song) {
    if (!allocateBuffers(stream)) return false;
    resetSongPlayback(*stream.player, song);
    stream.song = song;
    stream.fillIndex.store(0);
    return true;
}

// Stops the thread, silences the device and releases the ring; a second call finds
// nothing left to wait for or release.
void stopStream(AudioStream& stream) {
    stream.stopRequested.store(1);
    while (stream.fillInProgress.load() != 0) std::this_thread::yield();
    if (stream.thread.joinable()) {
        while (stream.threadFinished.load() == 0) std::this_thread::sleep_for(kStopPollInterval);
        stream.thread.join();
    }
    if (stream.device) stream.device->reset();
    releaseBuffers(stream);
    if (stream.song != nullptr) stream.song->stopBeforeFree = nullptr;
    stream.song = nullptr;
}

void printStatsWhenAsked(const AudioStream& stream) {
    const char* wanted = std::getenv("MEADOW_AUDIO_STATS");
    if (wanted == nullptr || std::strcmp(wanted, "1") != 0) return;
    const uint64_t starved = stream.device ? stream.device->starvations() : 0;
    std::fprintf(stderr, "meadow: audio: %llu blocks mixed, %llu underruns\n",
                 static_cast<unsigned long long>(stream.blocksMixed.load()),
                 static_cast<unsigned long long>(stream.underruns.load() + starved));
}

void closeStream(AudioStream& stream) {
    // The device object dies here: a thread still polling it must end first.
    stopStream(stream);
    if (stream.device) printStatsWhenAsked(stream);
    stream.device.reset();
}

void clearSkips(AudioStream& stream) {
    stream.skipRendered.store(INT64_MAX);
    stream.skipResumed.store(INT64_MAX);
    stream.skippedBefore.store(0);
}

// Mixing thread: the stream rendered up to device frame `rendered`, and goes on at `resumed`.
void recordSkip(AudioStream& stream, int64_t rendered, int64_t resumed) {
    const uint32_t at = stream.skipSequence.load(std::memory_order_relaxed);
    stream.skipSequence.store(at + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    const int64_t lastRendered = stream.skipRendered.load(std::memory_order_relaxed);
    const int64_t lastResumed = stream.skipResumed.load(std::memory_order_relaxed);
    if (lastRendered != INT64_MAX) {
        stream.skippedBefore.store(stream.skippedBefore.load(std::memory_order_relaxed) + (lastResumed - lastRendered),
                                   std::memory_order_relaxed);
    }
    stream.skipRendered.store(rendered, std::memory_order_relaxed);
    stream.skipResumed.store(resumed, std::memory_order_relaxed);
    stream.skipSequence.store(at + 2, std::memory_order_release);
}

// Renders every block the device has finished with, one at a time, checking the device
// before each: a block may be rewritten once the device has played it in the previous
// lap, and never while the device reads it. A thread that fell a whole ring behind (the
// device is at or past the next block to render) skips ahead to the block after the one
// the device reads and counts an underrun; the song goes on from where it was.
// A device that waits for sound is never overtaken: it plays silence at the end of what
// was rendered, and the song goes on from there when the thread catches up.
void mixBehindTheDevice(AudioStream& stream) {
    const uint64_t blockBytes = uint64_t(stream.sizes.blockFrames) * kBytesPerFrame;
    const uint64_t blockCount = uint64_t(stream.sizes.blockCount);
    const bool waits = stream.device->waitsForSound();
    while (stream.stopRequested.load() == 0) {
        const uint64_t played = stream.device->playedBytes();
        const uint64_t deviceBlock = played / blockBytes;
        if (stream.blocksAhead >= deviceBlock + blockCount) break;  // a whole ring ahead
        const bool overtaken = waits ? played > stream.blocksAhead * blockBytes : stream.blocksAhead <= deviceBlock;
        if (overtaken) {
            stream.underruns.fetch_add(1);
            recordSkip(stream, int64_t(stream.blocksAhead * uint64_t(stream.sizes.blockFrames)),
                       int64_t((deviceBlock + 1) * uint64_t(stream.sizes.blockFrames)));
            stream.blocksAhead = deviceBlock + 1;
            stream.fillIndex.store(int32_t(stream.blocksAhead % blockCount));
            continue;  // looks again: the device may have moved on meanwhile
        }
        stream.fillInProgress.store(1);
        fillBlock(stream);
        stream.fillInProgress.store(0);
        stream.blocksAhead += 1;
        stream.blocksMixed.fetch_add(1);
        // Each block at once: a device waiting for sound goes on as soon as there is some.
        stream.device->ringRewritten(stream.blocksAhead * blockBytes);
    }
}

void mixingThread(AudioStream& stream) {
    raiseCurrentThreadForAudio();
    while (stream.stopRequested.load() == 0) {
        if (stream.holdMixing.load() == 0) mixBehindTheDevice(stream);
        std::this_thread::sleep_for(kPollInterval);
    }
    stream.threadFinished.store(1);
}

// freeSong's way to stop playback before it releases a song (the song's stopBeforeFree
// while the stream plays it).
void stopBeforeFree(Song* song) {
    while (processStream.fillInProgress.load() != 0) std::this_thread::yield();
    stopSong(song);
}

}  // namespace

AudioStream::~AudioStream() { closeStream(*this); }

AudioStream& audioStream() { return processStream; }

AudioStreamCounts audioStreamCounts() {
    const uint64_t starved = processStream.device ? processStream.device->starvations() : 0;
    return {processStream.blocksMixed.load(), processStream.underruns.load() + starved};
}

bool isSupportedRate(int32_t rate) { return rate >= 8000 && rate <= 192000; }

StreamSizes streamSizesFor(int32_t rate) {
    StreamSizes sizes{};
    sizes.blockFrames = (rate * kBlockMilliseconds / 1000 + 3) & ~3;
    sizes.ringFrames = (kBufferMilliseconds / kBlockMilliseconds) * sizes.blockFrames * 2;
    sizes.blockCount = sizes.ringFrames / sizes.blockFrames;
    sizes.rampSteps = rate * 128 / 44100;
    return sizes;
}

int32_t playingBlock(uint64_t playedBytes, const StreamSizes& sizes) {
    const uint64_t frames = playedBytes / kBytesPerFrame;
    return static_cast<int32_t>(frames % static_cast<uint64_t>(sizes.ringFrames)) / sizes.blockFrames;
}

int32_t blocksToRender(int32_t fillIndex, int32_t playing, int32_t blockCount) {
    return (playing - fillIndex + blockCount) % blockCount;
}

void floatToPcm16(int16_t* destination, const float* source, int32_t frames) {
    if (frames <= 0 || destination == nullptr || source == nullptr) return;
    const int64_t samples = int64_t{frames} * 2;
    int64_t i = 0;
#if MEADOW_SSE2_PCM
    // Eight at a time with the same steps: clamp, then convert in the current rounding
    // mode (cvtps2dq rounds as lrintf does); the saturating pack then changes nothing.
    const __m128 lowest = _mm_set1_ps(-32768.0f);
    const __m128 highest = _mm_set1_ps(32767.0f);
    for (; i + 8 <= samples; i += 8) {
        const __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + i), lowest), highest);
        const __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + i + 4), lowest), highest);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), packed);
    }
#endif
    for (; i < samples; ++i) {
        // Clamping to the integral limits first gives the same result as rounding first
        // (rounding is monotonic), and keeps huge values out of lrintf's undefined range.
        // lrintf rounds in the current mode: to nearest, ties to even.
        float value = source[i];
        value = value < -32768.0f ? -32768.0f : (value > 32767.0f ? 32767.0f : value);
        destination[i] = static_cast<int16_t>(std::lrintf(value));
    }
}

void fillBlock(AudioStream& stream) {
    const int32_t blockFrames = stream.sizes.blockFrames;
    const int32_t index = stream.fillIndex.load();
    const int32_t base = index * blockFrames;
    float* block = stream.mix + int64_t{base} * 2;
    std::fill(block, block + int64_t{blockFrames} * 2, 0.0f);
    XmPlayer& player = *stream.player;
    renderBlockSpans(player, stream.song, block, blockFrames, [&stream, &player](float* at, int32_t frames, bool) {
        if (stream.mixer != nullptr)
            stream.mixer(player, at, frames);
        else
            mixSpan(player, at, frames);
    });
    floatToPcm16(stream.ring + int64_t{base} * 2, block, blockFrames);
    stream.fillIndex.store(index + 1 == stream.sizes.blockCount ? 0 : index + 1);
}

bool openWaveOutOn(std::unique_ptr<AudioDevice> device, int32_t rate) {
    if (!isSupportedRate(rate) || !processStream.player) return false;
    closeWaveOut();
    processStream.device = device ? std::move(device) : makeNullAudioDevice();
    processStream.blocksMixed.store(0);
    processStream.underruns.store(0);
    processStream.rate = rate;
    processStream.sizes = streamSizesFor(rate);
    initMixer(*processStream.player, rate);
    return true;
}

bool openWaveOut(int32_t rate) {
    if (!isSupportedRate(rate) || !processStream.player) return false;
    std::unique_ptr<AudioDevice> device = openSystemAudioDevice(rate);
    const bool haveDevice = device != nullptr;
    openWaveOutOn(std::move(device), rate);
    return haveDevice;
}

void closeWaveOut() { closeStream(processStream); }

bool playSong(Song* song) { return playSongFrom(song, 0); }

bool playSongFrom(Song* song, int64_t startFrame) {
    if (song == nullptr || startFrame < 0) return false;
    stopSong(song);
    AudioStream& stream = processStream;
    if (!stream.device || !beginSong(stream, song)) return false;
    song->stopBeforeFree = stopBeforeFree;
    // The blocks before the start pass as they would be rendered, span for span, without
    // mixing: the voices' positions and ramps come out as mixing leaves them.
    const int32_t blockFrames = stream.sizes.blockFrames;
    const int64_t firstBlock = startFrame / blockFrames;
    XmPlayer& player = *stream.player;
    for (int64_t block = 0; block < firstBlock; ++block) {
        renderBlockSpans(player, song, stream.mix, blockFrames,
                         [&player](float*, int32_t frames, bool) { advanceVoices(player, frames, 0, kMixedVoices); });
    }
    // The whole ring is rendered before the device starts: two seconds of head start.
    do {
        fillBlock(stream);
        stream.blocksMixed.fetch_add(1);
    } while (stream.fillIndex.load() != 0);
    stream.blocksAhead = uint64_t(stream.sizes.blockCount);
    stream.deviceZeroFrame = firstBlock * blockFrames;
    clearSkips(stream);
    const auto firstByte = static_cast<uint32_t>(startFrame - firstBlock * blockFrames) * kBytesPerFrame;
    stream.device->startLooping(stream.ring, static_cast<uint32_t>(stream.sizes.ringFrames) * kBytesPerFrame,
                                firstByte);
    stream.stopRequested.store(0);
    if (!kWaveOutMixingThread) return true;  // the caller mixes ahead
    // Set before the thread exists, so a stop that comes at once still waits for it.
    stream.threadFinished.store(0);
    try {
        stream.thread = std::thread(mixingThread, std::ref(stream));
    } catch (const std::system_error&) {
        // No thread: the prefilled two seconds loop on; a later stop still works.
        stream.threadFinished.store(1);
    }
    return true;
}

void setPlaybackMixer(SpanMixer mixer) { processStream.mixer = mixer; }

void mixAhead() {
    AudioStream& stream = processStream;
    if (stream.song == nullptr || !stream.device || stream.threadFinished.load() == 0) return;
    if (stream.holdMixing.load() == 0) mixBehindTheDevice(stream);
}

int64_t songFrameAtDeviceFrame(const AudioStream& stream, int64_t deviceFrame) {
    for (;;) {
        const uint32_t before = stream.skipSequence.load(std::memory_order_acquire);
        if ((before & 1) != 0) continue;
        const int64_t rendered = stream.skipRendered.load(std::memory_order_relaxed);
        const int64_t resumed = stream.skipResumed.load(std::memory_order_relaxed);
        const int64_t skipped = stream.skippedBefore.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (stream.skipSequence.load(std::memory_order_relaxed) != before) continue;
        int64_t frame = deviceFrame;
        if (deviceFrame >= resumed)
            frame -= resumed - rendered;
        else if (deviceFrame > rendered)
            frame = rendered;
        return stream.deviceZeroFrame + frame - skipped;
    }
}

HeardMusic heardMusic() {
    const AudioStream& stream = processStream;
    if (stream.song == nullptr || !stream.device) return {0.0, 0.0, steadySeconds(), false};
    const DevicePosition position = stream.device->position();
    const auto songSeconds = [&](uint64_t bytes, uint64_t less) {
        const int64_t deviceFrame = int64_t(bytes / kBytesPerFrame) - int64_t(less / kBytesPerFrame);
        return double(songFrameAtDeviceFrame(stream, deviceFrame)) / stream.rate;
    };
    return {songSeconds(position.bytes, position.latencyBytes), songSeconds(position.limitBytes, 0), position.seconds,
            position.valid};
}

void setWaveOutPaused(bool paused) {
    if (processStream.device) processStream.device->setPaused(paused);
}

void setWaveOutMuted(bool muted) {
    if (processStream.device) processStream.device->setMuted(muted);
}

bool waveOutLost() { return processStream.device && processStream.device->lost(); }

bool waveOutRealTime() { return processStream.device && processStream.device->realTime(); }

double playedSeconds() {
    const AudioStream& stream = processStream;
    if (stream.song == nullptr || !stream.device) return 0.0;
    return static_cast<double>(stream.device->playedBytes() / kBytesPerFrame) / stream.rate;
}

bool stopSong(Song* song) {
    if (song == nullptr) return false;
    stopStream(processStream);
    return true;
}

bool renderSongOffline(Song* song, int32_t rate, int64_t startFrame, int64_t endFrame, const PcmSink& sink,
                       SpanMixer mixer, RenderThreads threads) {
    if (song == nullptr || !isSupportedRate(rate) || startFrame < 0 || endFrame < startFrame) return false;
    // A song has one playing state: the one on the device cannot start over here.
    if (song == processStream.song) return false;

    AudioStream offline;
    if (!offline.player) return false;
    offline.device = makeNullAudioDevice();
    offline.rate = rate;
    offline.sizes = streamSizesFor(rate);
    offline.mixer = mixer;
    initMixer(*offline.player, rate);
    if (!beginSong(offline, song)) return false;

    const int32_t blockFrames = offline.sizes.blockFrames;
    // Hands the part of a block that lies in [startFrame, endFrame) to the sink.
    const auto deliver = [&](const int16_t* blockPcm, int64_t blockStart) {
        const int64_t from = std::max(blockStart, startFrame);
        const int64_t to = std::min(blockStart + blockFrames, endFrame);
        return from >= to || sink(blockPcm + (from - blockStart) * 2, static_cast<int32_t>(to - from));
    };
    const int64_t blocks = (endFrame + blockFrames - 1) / blockFrames;
    bool sinkAccepted = true;
    // Without threads (a web build without them) the caller renders alone.
    const bool shareable = kWaveOutMixingThread && threads == RenderThreads::kTwo && mixer == nullptr;
    SharedRender shared = SharedRender::kNoWorker;
    if (shareable) {
        std::vector<int16_t> pcm(size_t(blockFrames) * 2);
        shared = renderOnTwoThreads(*offline.player, song, blockFrames, blocks, [&](const float* mixed, int64_t first) {
            floatToPcm16(pcm.data(), mixed, blockFrames);
            return deliver(pcm.data(), first);
        });
    }
    if (shared == SharedRender::kNoWorker) {
        for (int64_t block = 0; block < blocks && sinkAccepted; ++block) {
            const int32_t index = offline.fillIndex.load();
            fillBlock(offline);
            sinkAccepted = deliver(offline.ring + int64_t{index} * blockFrames * 2, block * blockFrames);
        }
    } else {
        sinkAccepted = shared == SharedRender::kDone;
    }
    offline.song = nullptr;
    return sinkAccepted;
}
