// The music rendered offline through the show's own XM code, from a module in memory.
#include "musicRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Xm/Xm.h"

namespace {

// The module is read from memory: one in-memory file at a time.
struct MemoryFile {
    const std::vector<uint8_t>* bytes = nullptr;
    int32_t position = 0;
};
// This is the one open file and the module it reads. loadModuleFromMemory sets gModule before
// passing these callbacks to loadSong. Each open resets gFile to position 0, so only one module
// can be read at a time.
MemoryFile gFile;
const std::vector<uint8_t>* gModule = nullptr;

void* openModule(const char*, const void*) {
    gFile = {gModule, 0};
    return &gFile;
}
void closeModule(void*) {}
int32_t readModule(void* destination, int32_t length, void* handle) {
    MemoryFile* file = static_cast<MemoryFile*>(handle);
    // length is clamped to the bytes left, and a negative request becomes zero. The count actually
    // copied is returned and advances the position.
    int32_t left = int32_t(file->bytes->size()) - file->position;
    length = std::clamp(length, 0, left);
    if (length > 0) std::memcpy(destination, file->bytes->data() + file->position, size_t(length));
    file->position += length;
    return length;
}
int32_t seekModule(void* handle, int32_t offset, int32_t whence) {
    MemoryFile* file = static_cast<MemoryFile*>(handle);
    int64_t size = int64_t(file->bytes->size());
    // whence 0 counts from the start, 1 from the current position, and any other value from the
    // end. The result is clamped to [0, size], and 0 is always returned.
    int64_t position = whence == 0 ? offset : whence == 1 ? file->position + int64_t(offset) : size + offset;
    file->position = int32_t(std::clamp<int64_t>(position, 0, size));
    return 0;
}
int32_t tellModule(void* handle) { return static_cast<MemoryFile*>(handle)->position; }

}  // namespace

Song* loadModuleFromMemory(const std::vector<uint8_t>& module) {
    gModule = &module;
    return loadSong(FileOps{openModule, closeModule, readModule, seekModule, tellModule}, "module.xm");
}

std::vector<int16_t> renderModule(const std::vector<uint8_t>& module, double seconds, size_t* clippedSamples) {
    Song* song = loadModuleFromMemory(module);
    const XmPlayerPtr player = createXmPlayer();
    if (!song || !player) {
        freeSong(song);
        return {};
    }
    initMixer(*player, kRenderRate);
    resetSongPlayback(*player, song);

    // Mixing runs in spans that stop at each tick boundary, so every tickEntry call happens on the
    // exact frame where its tick begins.
    const int32_t frames = int32_t(seconds * kRenderRate);
    std::vector<float> mix(size_t(frames) * 2, 0.0f);
    for (int32_t done = 0; done < frames;) {
        if (song->samplesToTick <= 0) {
            song->tickEntry(*player, song);
            song->samplesToTick = song->samplesPerTick;
        }
        int32_t span = std::min(frames - done, song->samplesToTick);
        mixSpan(*player, mix.data() + size_t(done) * 2, span);
        song->samplesToTick -= span;
        done += span;
    }
    freeSong(song);

    // The mix is already in 16-bit sample units. Each value is rounded, counted as clipped if
    // outside the int16 range, then clamped.
    std::vector<int16_t> pcm(mix.size());
    size_t clipped = 0;
    for (size_t i = 0; i < mix.size(); ++i) {
        long value = std::lround(mix[i]);
        if (value > 32767 || value < -32768) ++clipped;
        pcm[i] = int16_t(std::clamp(value, -32768l, 32767l));
    }
    if (clippedSamples) *clippedSamples = clipped;
    return pcm;
}

double rmsLevel(const std::vector<int16_t>& stereo, double from, double to) {
    // Seconds become frame indices, doubled for interleaved stereo and clamped to the buffer; 1 to
    // 2 seconds covers 2 × kRenderRate samples. An empty or reversed range gives 0, and the result
    // is relative to a full scale of 32768.
    size_t begin = std::min(stereo.size(), size_t(from * kRenderRate) * 2);
    size_t end = std::min(stereo.size(), size_t(to * kRenderRate) * 2);
    if (end <= begin) return 0.0;
    double sum = 0;
    for (size_t i = begin; i < end; ++i) sum += double(stereo[i]) * stereo[i];
    return std::sqrt(sum / double(end - begin)) / 32768.0;
}
