// The block renderer every output of a song shares (the device's stream, the offline
// render), and rendering on two threads with the one-thread renderer's bits. The
// mixer adds a span's voices one after another in slot order, so each output value can get
// its additions in two parts: a worker runs the replayer and mixes the voices below a
// split slot into batches of blocks; this thread then adds the voices from the split on,
// converts the blocks and delivers them. The worker moves the upper voices on without
// mixing them (the same state mixing gives) so the replayer finds them as it would, and at
// each tick hands this thread a copy of those that sound, which it mixes in a player of
// its own.
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "Xm/xmPlayback.h"

namespace {

// A batch is the unit handed between the threads: large enough that waking the other
// thread costs little against mixing it, small enough to stay in the processor's cache.
constexpr int32_t kBlocksPerBatch = 32;
constexpr int32_t kBatchCount = 3;

// One stretch of a batch between ticks. A stretch that follows a tick carries the split
// chosen there and the upper voices' state as the tick left it.
struct SpanRecord {
    int64_t offset;  // floats from the batch's start
    int32_t frames;
    int32_t split;       // voices below it are the worker's
    int32_t firstSaved;  // into Batch::saved
    int32_t savedCount;  // 0 unless afterTick
    bool afterTick;
};

struct SavedVoice {
    int32_t slot;
    Voice state;
};

struct Batch {
    std::vector<float> mix;  // kBlocksPerBatch blocks of interleaved frames
    std::vector<SpanRecord> spans;
    std::vector<SavedVoice> saved;
    int64_t firstBlock = 0;
    int32_t blocks = 0;
};

// The slot below which half the sounding voices lie, rounded down: the worker runs the
// replayer besides, this thread converts and delivers, which weigh about the same.
int32_t splitSoundingVoices(const XmPlayer& player) {
    int32_t sounding = 0;
    for (int32_t v = 0; v < kMixedVoices; ++v) sounding += player.voices[v].sample != nullptr;
    int32_t lower = sounding / 2;
    for (int32_t v = 0; v < kMixedVoices; ++v) {
        if (lower == 0) return v;
        lower -= player.voices[v].sample != nullptr;
    }
    return kMixedVoices;
}

// The hand-over between the worker (fills batches) and this thread (finishes them).
class BatchQueue {
public:
    Batch batches[kBatchCount];

    // The worker: batch n's place is free (false: stop).
    bool waitForFreeBatch(int64_t n) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return stop || n - finished < kBatchCount; });
        return !stop;
    }
    void batchFilled() {
        change([&] { ++filled; });
    }
    void workerFinished(bool failed) {
        change([&] {
            workerDone = true;
            workerFailed = failed;
        });
    }
    bool failed() {
        std::lock_guard<std::mutex> hold(lock);
        return workerFailed;
    }
    // This thread: batch n is filled (false: the worker finished without it).
    bool waitForFilledBatch(int64_t n) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return filled > n || workerDone; });
        return filled > n;
    }
    void batchFinished() {
        change([&] { ++finished; });
    }
    void stopWorker() {
        change([&] { stop = true; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int64_t filled = 0;    // batches the worker has filled
    int64_t finished = 0;  // batches this thread has delivered
    bool workerDone = false;
    bool workerFailed = false;  // it could not go on (out of memory): the render is lost
    bool stop = false;          // this thread wants no more

    template <class Change>
    void change(Change apply) {
        {
            std::lock_guard<std::mutex> hold(lock);
            apply();
        }
        changed.notify_all();
    }
};

void fillBatches(XmPlayer& player, Song* song, int32_t blockFrames, int64_t blocks, BatchQueue& queue) {
    int32_t split = kMixedVoices;  // until the first tick every voice is silent anyway
    Batch* batch = nullptr;
    const SpanAction mixLowerVoices = [&](float* at, int32_t frames, bool afterTick) {
        SpanRecord span{at - batch->mix.data(), frames, split, int32_t(batch->saved.size()), 0, afterTick};
        if (afterTick) {
            split = splitSoundingVoices(player);
            span.split = split;
            for (int32_t v = split; v < kMixedVoices; ++v)
                if (player.voices[v].sample != nullptr) batch->saved.push_back({v, player.voices[v]});
            span.savedCount = int32_t(batch->saved.size()) - span.firstSaved;
        }
        batch->spans.push_back(span);
        mixVoices(player, at, frames, 0, split);
        advanceVoices(player, frames, split, kMixedVoices);
    };
    for (int64_t first = 0, n = 0; first < blocks; first += kBlocksPerBatch, ++n) {
        if (!queue.waitForFreeBatch(n)) return;
        batch = &queue.batches[n % kBatchCount];
        batch->firstBlock = first;
        batch->blocks = int32_t(std::min<int64_t>(kBlocksPerBatch, blocks - first));
        batch->spans.clear();
        batch->saved.clear();
        float* mix = batch->mix.data();
        std::fill(mix, mix + int64_t{batch->blocks} * blockFrames * 2, 0.0f);
        for (int32_t b = 0; b < batch->blocks; ++b)
            renderBlockSpans(player, song, mix + int64_t{b} * blockFrames * 2, blockFrames, mixLowerVoices);
        queue.batchFilled();
    }
}

// Adds the upper voices to a filled batch, in the player that mirrors them.
void finishBatch(Batch& batch, XmPlayer& upper) {
    for (const SpanRecord& span : batch.spans) {
        if (span.afterTick) {
            for (int32_t v = span.split; v < kMixedVoices; ++v) upper.voices[v].sample = nullptr;
            for (int32_t i = 0; i < span.savedCount; ++i) {
                const SavedVoice& saved = batch.saved[size_t(span.firstSaved + i)];
                upper.voices[saved.slot] = saved.state;
            }
        }
        mixVoices(upper, batch.mix.data() + span.offset, span.frames, span.split, kMixedVoices);
    }
}

}  // namespace

void renderBlockSpans(XmPlayer& player, Song* song, float* block, int32_t blockFrames, const SpanAction& mixSpanAt) {
    const SongTickFn tick = song->tickEntry != nullptr ? song->tickEntry : songTick;
    int32_t done = 0;
    // A negative count (a damaged song) is a tick that is due now.
    int32_t left = std::max(song->samplesToTick, 0);
    while (done < blockFrames) {
        const bool ticked = left == 0;
        if (ticked) {
            tick(player, song);
            // Read after the tick: a tempo change made by this tick sets its own length.
            // At least one frame, so a broken tempo cannot stall the block.
            left = std::max(song->samplesPerTick, 1);
        }
        const int32_t span = std::min(left, blockFrames - done);
        mixSpanAt(block + int64_t{done} * 2, span, ticked);
        done += span;
        left -= span;
    }
    song->samplesToTick = left;
}

SharedRender renderOnTwoThreads(XmPlayer& player, Song* song, int32_t blockFrames, int64_t blocks,
                                const MixedBlockDelivery& deliver) {
    // On a single processor, or for a render shorter than two batches (a thread costs more
    // than it saves), the caller renders alone.
    if (std::thread::hardware_concurrency() == 1 || blocks < 2 * kBlocksPerBatch) return SharedRender::kNoWorker;
    const XmPlayerPtr upper = createXmPlayer();
    if (!upper) return SharedRender::kNoWorker;
    initMixer(*upper, player.mixRate);
    upper->mixKernel = player.mixKernel;
    auto queue = std::make_unique<BatchQueue>();
    for (Batch& batch : queue->batches) {
        batch.mix.resize(size_t(kBlocksPerBatch) * size_t(blockFrames) * 2);
        batch.spans.reserve(size_t(kBlocksPerBatch) * 4);
    }
    std::thread worker;
    try {
        worker = std::thread([&player, song, blockFrames, blocks, &queue = *queue] {
            try {
                fillBatches(player, song, blockFrames, blocks, queue);
                queue.workerFinished(false);
            } catch (const std::exception&) {
                queue.workerFinished(true);
            }
        });
    } catch (const std::system_error&) {
        return SharedRender::kNoWorker;
    }
    // However this thread leaves (a refusing sink, an exception from it), the worker is
    // told to stop and waited for.
    struct WorkerStop {
        BatchQueue& queue;
        std::thread& worker;
        ~WorkerStop() {
            queue.stopWorker();
            worker.join();
        }
    } workerStop{*queue, worker};

    for (int64_t n = 0;; ++n) {
        if (!queue->waitForFilledBatch(n)) break;
        Batch& batch = queue->batches[n % kBatchCount];
        finishBatch(batch, *upper);
        for (int32_t b = 0; b < batch.blocks; ++b) {
            if (!deliver(batch.mix.data() + int64_t{b} * blockFrames * 2, (batch.firstBlock + b) * blockFrames))
                return SharedRender::kStopped;
        }
        queue->batchFinished();
    }
    return queue->failed() ? SharedRender::kStopped : SharedRender::kDone;
}
