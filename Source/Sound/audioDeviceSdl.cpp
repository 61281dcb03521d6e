// The SDL2 backend of the audio device, and the thread priority request (POSIX).
#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Sound/audioDevice.h"

namespace {

// Probing the drivers lets the libraries below SDL (ALSA above all) print their own
// complaints when there is no card; the show must stay quiet then, so stderr is muted
// for the few milliseconds of the probe.
class MutedStderr {
public:
    MutedStderr() {
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        const int sink = open("/dev/null", O_WRONLY);
        if (saved >= 0 && sink >= 0) dup2(sink, STDERR_FILENO);
        if (sink >= 0) close(sink);
    }
    ~MutedStderr() {
        if (saved < 0) return;
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    MutedStderr(const MutedStderr&) = delete;
    MutedStderr& operator=(const MutedStderr&) = delete;

private:
    int saved = -1;
};

class SdlAudioDevice final : public AudioDevice {
public:
    // Opens the default output; false when SDL cannot. The subsystem stays initialised
    // for as long as this object lives.
    bool open(int32_t rate) {
        SDL_AudioSpec wanted{};
        wanted.freq = rate;
        wanted.format = AUDIO_S16LSB;
        wanted.channels = 2;
        wanted.samples = 1024;  // about 23 ms at 44100 Hz, shorter than one block
        wanted.callback = feed;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        // No changes allowed: SDL converts to whatever the hardware takes, so the ring's
        // byte arithmetic holds.
        device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        return device != 0;
    }

    // SDL calls this with the device's own lock held, so the main thread swaps the ring
    // under that lock and the callback itself never locks or allocates.
    static void SDLCALL feed(void* user, Uint8* out, int length) {
        auto* self = static_cast<SdlAudioDevice*>(user);
        // Acquire: pairs with ringRewritten, so blocks rendered since the last lap are seen.
        self->rewrites.load(std::memory_order_acquire);
        const uint8_t* ring = self->ring.load(std::memory_order_acquire);
        const uint32_t ringBytes = self->ringBytes.load(std::memory_order_relaxed);
        if (length <= 0) return;
        if (ring == nullptr || ringBytes == 0) {
            std::memset(out, 0, static_cast<size_t>(length));
            return;
        }
        const uint64_t played = self->played.load(std::memory_order_relaxed);
        uint32_t cursor = static_cast<uint32_t>(played % ringBytes);
        uint32_t wanted = static_cast<uint32_t>(length);
        while (wanted > 0) {
            const uint32_t run = wanted < ringBytes - cursor ? wanted : ringBytes - cursor;
            std::memcpy(out, ring + cursor, run);
            out += run;
            wanted -= run;
            cursor = 0;
        }
        // Release: the bytes just copied are free for the mixing thread to overwrite.
        self->played.store(played + static_cast<uint32_t>(length), std::memory_order_release);
    }

    void startLooping(const int16_t* pcm, uint32_t bytes) override {
        SDL_LockAudioDevice(device);
        played.store(0, std::memory_order_relaxed);
        ringBytes.store(bytes, std::memory_order_relaxed);
        ring.store(reinterpret_cast<const uint8_t*>(pcm), std::memory_order_release);
        SDL_UnlockAudioDevice(device);
        SDL_PauseAudioDevice(device, 0);
    }

    uint64_t playedBytes() const override { return played.load(std::memory_order_acquire); }

    void ringRewritten() override { rewrites.fetch_add(1, std::memory_order_release); }

    void reset() override {
        SDL_PauseAudioDevice(device, 1);
        SDL_LockAudioDevice(device);
        ring.store(nullptr, std::memory_order_relaxed);
        ringBytes.store(0, std::memory_order_relaxed);
        played.store(0, std::memory_order_relaxed);
        SDL_UnlockAudioDevice(device);
    }

    ~SdlAudioDevice() override {
        if (device != 0) {
            reset();
            SDL_CloseAudioDevice(device);
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

private:
    SDL_AudioDeviceID device = 0;
    std::atomic<const uint8_t*> ring{nullptr};
    std::atomic<uint32_t> ringBytes{0};
    std::atomic<uint64_t> played{0};
    std::atomic<uint32_t> rewrites{0};
};

}  // namespace

std::unique_ptr<AudioDevice> openSystemAudioDevice(int32_t rate) {
    MutedStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    // The dummy driver accepts everything and plays nothing: that is no device.
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver == nullptr || std::strcmp(driver, "dummy") == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    auto device = std::make_unique<SdlAudioDevice>();  // owns the subsystem reference now
    if (!device->open(rate)) return nullptr;
    return device;
}

void raiseCurrentThreadForAudio() {
    // First-in-first-out real-time scheduling is granted to privileged processes only; an
    // ordinary user keeps the normal priority, which the two-second ring tolerates.
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
}
