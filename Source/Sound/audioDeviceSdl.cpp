// The SDL2 backend of the audio device, and the thread priority request (POSIX).
// Outside the browser SDL is loaded when a device is first asked for, not linked: a
// program that only renders (meadow-xm render) then starts without SDL's tree of some
// fifty libraries, whose relocation took a tenth of a two-minute render's time. The
// show links SDL for its window anyway and gets the library already loaded.
#include <SDL.h>
#if !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#endif
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Sound/audioDevice.h"

namespace {

// The SDL functions the backend calls.
struct SdlAudioCalls {
    decltype(&SDL_InitSubSystem) initSubSystem;
    decltype(&SDL_QuitSubSystem) quitSubSystem;
    decltype(&SDL_GetCurrentAudioDriver) currentAudioDriver;
    decltype(&SDL_OpenAudioDevice) openAudioDevice;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice;
    decltype(&SDL_LockAudioDevice) lockAudioDevice;
    decltype(&SDL_UnlockAudioDevice) unlockAudioDevice;
    decltype(&SDL_GetAudioDeviceStatus) audioDeviceStatus;
};

#if defined(__EMSCRIPTEN__)
const SdlAudioCalls* sdlAudioCalls() {
    static const SdlAudioCalls calls{SDL_InitSubSystem,   SDL_QuitSubSystem,     SDL_GetCurrentAudioDriver,
                                     SDL_OpenAudioDevice, SDL_CloseAudioDevice,  SDL_PauseAudioDevice,
                                     SDL_LockAudioDevice, SDL_UnlockAudioDevice, SDL_GetAudioDeviceStatus};
    return &calls;
}
#else
template <class Function>
bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Null when SDL 2 cannot be loaded (then there is no device). Loaded once, on the main
// thread (the first openWaveOut), and kept for the process's life.
const SdlAudioCalls* sdlAudioCalls() {
    static const SdlAudioCalls* const loaded = []() -> const SdlAudioCalls* {
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static SdlAudioCalls calls{};
        const bool complete = resolve(library, "SDL_InitSubSystem", calls.initSubSystem) &&
            resolve(library, "SDL_QuitSubSystem", calls.quitSubSystem) &&
            resolve(library, "SDL_GetCurrentAudioDriver", calls.currentAudioDriver) &&
            resolve(library, "SDL_OpenAudioDevice", calls.openAudioDevice) &&
            resolve(library, "SDL_CloseAudioDevice", calls.closeAudioDevice) &&
            resolve(library, "SDL_PauseAudioDevice", calls.pauseAudioDevice) &&
            resolve(library, "SDL_LockAudioDevice", calls.lockAudioDevice) &&
            resolve(library, "SDL_UnlockAudioDevice", calls.unlockAudioDevice) &&
            resolve(library, "SDL_GetAudioDeviceStatus", calls.audioDeviceStatus);
        return complete ? &calls : nullptr;
    }();
    return loaded;
}
#endif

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
    // SDL's disk driver writes a file at the pace of its own sleeps, which stretch on a
    // loaded machine: nobody listens to it, so its position is no clock.
    SdlAudioDevice(const SdlAudioCalls& sdl, bool realTime) : sdl(sdl), isRealTime(realTime) {}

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
        device = sdl.openAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        // SDL keeps about one buffer queued below the callback (PulseAudio's target length
        // is that buffer; ALSA's periods are of its size): the first byte a callback hands
        // over is heard about one buffer after the callback. An estimate; SDL 2 tells no more.
        latencyBytes = uint64_t{obtained.samples} * 4;
        return device != 0;
    }

    // SDL calls this with the device's own lock held, so the main thread swaps the ring
    // under that lock and the callback itself never locks or allocates.
    static void SDLCALL feed(void* user, Uint8* out, int length) {
        auto* self = static_cast<SdlAudioDevice*>(user);
        if (length <= 0) return;
        // Acquire: pairs with ringRewritten, so blocks rendered since the last lap are seen.
        const uint64_t rendered = self->rendered.load(std::memory_order_acquire);
        const uint8_t* ring = self->ring.load(std::memory_order_acquire);
        const uint32_t ringBytes = self->ringBytes.load(std::memory_order_relaxed);
        const uint64_t played = self->played.load(std::memory_order_relaxed);
        const bool paused = self->paused.load(std::memory_order_relaxed) != 0;
        uint32_t taken = 0;
        if (ring != nullptr && ringBytes != 0 && !paused) {
            // Never past what the stream rendered: the device waits (in silence) for the music.
            const uint64_t available = rendered > played ? rendered - played : 0;
            taken = available < uint64_t(length) ? uint32_t(available) : uint32_t(length);
            const bool starved = taken < uint32_t(length);
            if (starved && !self->starving) self->starvationCount.fetch_add(1, std::memory_order_relaxed);
            self->starving = starved;
        }
        const bool muted = self->muted.load(std::memory_order_relaxed) != 0;
        uint32_t cursor = ringBytes != 0 ? static_cast<uint32_t>(played % ringBytes) : 0;
        uint8_t* to = out;
        for (uint32_t wanted = taken; wanted > 0;) {
            const uint32_t run = wanted < ringBytes - cursor ? wanted : ringBytes - cursor;
            if (muted)
                std::memset(to, 0, run);
            else
                std::memcpy(to, ring + cursor, run);
            to += run;
            wanted -= run;
            cursor = 0;
        }
        std::memset(to, 0, static_cast<size_t>(length) - taken);
        // Release: the bytes just copied are free for the mixing thread to overwrite.
        self->played.store(played + taken, std::memory_order_release);
        self->publish(played, played + taken, ring != nullptr);
    }

    void startLooping(const int16_t* pcm, uint32_t bytes, uint32_t firstByte) override {
        sdl.lockAudioDevice(device);
        played.store(firstByte, std::memory_order_relaxed);
        rendered.store(bytes, std::memory_order_relaxed);
        ringBytes.store(bytes, std::memory_order_relaxed);
        starving = false;
        publish(firstByte, firstByte, false);
        ring.store(reinterpret_cast<const uint8_t*>(pcm), std::memory_order_release);
        sdl.unlockAudioDevice(device);
        sdl.pauseAudioDevice(device, 0);
    }

    uint64_t playedBytes() const override { return played.load(std::memory_order_acquire); }

    void ringRewritten(uint64_t renderedBytes) override { rendered.store(renderedBytes, std::memory_order_release); }

    bool waitsForSound() const override { return true; }
    bool realTime() const override { return isRealTime; }

    void setPaused(bool pause) override { paused.store(pause ? 1 : 0, std::memory_order_relaxed); }
    void setMuted(bool mute) override { muted.store(mute ? 1 : 0, std::memory_order_relaxed); }

    // A seqlock: the callback is the only writer and never waits; a reader that saw a
    // write in progress reads again.
    DevicePosition position() const override {
        for (;;) {
            const uint32_t before = sequence.load(std::memory_order_acquire);
            if ((before & 1) != 0) continue;
            DevicePosition result{
                readingStart.load(std::memory_order_relaxed), readingEnd.load(std::memory_order_relaxed), latencyBytes,
                readingSeconds.load(std::memory_order_relaxed), readingValid.load(std::memory_order_relaxed) != 0};
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence.load(std::memory_order_relaxed) == before) return result;
        }
    }

    // SDL marks a device it lost (removed, or its server gone) as stopped and goes on
    // calling the callback into nothing.
    bool lost() const override {
        return device != 0 && ring.load(std::memory_order_relaxed) != nullptr &&
            sdl.audioDeviceStatus(device) == SDL_AUDIO_STOPPED;
    }

    uint64_t starvations() const override { return starvationCount.load(std::memory_order_relaxed); }

    void reset() override {
        sdl.pauseAudioDevice(device, 1);
        sdl.lockAudioDevice(device);
        ring.store(nullptr, std::memory_order_relaxed);
        ringBytes.store(0, std::memory_order_relaxed);
        played.store(0, std::memory_order_relaxed);
        rendered.store(0, std::memory_order_relaxed);
        publish(0, 0, false);
        sdl.unlockAudioDevice(device);
    }

    ~SdlAudioDevice() override {
        if (device != 0) {
            reset();
            sdl.closeAudioDevice(device);
        }
        sdl.quitSubSystem(SDL_INIT_AUDIO);
    }

private:
    // The callback's (or, under the device's lock, the main thread's) one writer side.
    void publish(uint64_t start, uint64_t end, bool valid) {
        const uint32_t at = sequence.load(std::memory_order_relaxed);
        sequence.store(at + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        readingStart.store(start, std::memory_order_relaxed);
        readingEnd.store(end, std::memory_order_relaxed);
        readingSeconds.store(steadySeconds(), std::memory_order_relaxed);
        readingValid.store(valid ? 1 : 0, std::memory_order_relaxed);
        sequence.store(at + 2, std::memory_order_release);
    }

    const SdlAudioCalls& sdl;
    const bool isRealTime;
    SDL_AudioDeviceID device = 0;
    uint64_t latencyBytes = 0;
    std::atomic<const uint8_t*> ring{nullptr};
    std::atomic<uint32_t> ringBytes{0};
    std::atomic<uint64_t> played{0};
    std::atomic<uint64_t> rendered{0};  // the stream's sound ends here (playedBytes's count)
    std::atomic<uint8_t> paused{0};
    std::atomic<uint8_t> muted{0};
    bool starving = false;  // callback only
    std::atomic<uint64_t> starvationCount{0};
    // The latest callback: the bytes it took [start, end) and when.
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint64_t> readingStart{0};
    std::atomic<uint64_t> readingEnd{0};
    std::atomic<double> readingSeconds{0.0};
    std::atomic<uint8_t> readingValid{0};
};

}  // namespace

std::unique_ptr<AudioDevice> openSystemAudioDevice(int32_t rate) {
    const SdlAudioCalls* sdl = sdlAudioCalls();
    if (sdl == nullptr) return nullptr;
    MutedStderr quiet;
    if (sdl->initSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    // The dummy driver accepts everything and plays nothing: that is no device.
    const char* driver = sdl->currentAudioDriver();
    if (driver == nullptr || std::strcmp(driver, "dummy") == 0) {
        sdl->quitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // Owns the subsystem reference now.
    auto device = std::make_unique<SdlAudioDevice>(*sdl, std::strcmp(driver, "disk") != 0);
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
