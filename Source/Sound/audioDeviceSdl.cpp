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
};

#if defined(__EMSCRIPTEN__)
const SdlAudioCalls* sdlAudioCalls() {
    static const SdlAudioCalls calls{SDL_InitSubSystem,   SDL_QuitSubSystem,    SDL_GetCurrentAudioDriver,
                                     SDL_OpenAudioDevice, SDL_CloseAudioDevice, SDL_PauseAudioDevice,
                                     SDL_LockAudioDevice, SDL_UnlockAudioDevice};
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
            resolve(library, "SDL_UnlockAudioDevice", calls.unlockAudioDevice);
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
    explicit SdlAudioDevice(const SdlAudioCalls& sdl) : sdl(sdl) {}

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
        sdl.lockAudioDevice(device);
        played.store(0, std::memory_order_relaxed);
        ringBytes.store(bytes, std::memory_order_relaxed);
        ring.store(reinterpret_cast<const uint8_t*>(pcm), std::memory_order_release);
        sdl.unlockAudioDevice(device);
        sdl.pauseAudioDevice(device, 0);
    }

    uint64_t playedBytes() const override { return played.load(std::memory_order_acquire); }

    void ringRewritten() override { rewrites.fetch_add(1, std::memory_order_release); }

    void reset() override {
        sdl.pauseAudioDevice(device, 1);
        sdl.lockAudioDevice(device);
        ring.store(nullptr, std::memory_order_relaxed);
        ringBytes.store(0, std::memory_order_relaxed);
        played.store(0, std::memory_order_relaxed);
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
    const SdlAudioCalls& sdl;
    SDL_AudioDeviceID device = 0;
    std::atomic<const uint8_t*> ring{nullptr};
    std::atomic<uint32_t> ringBytes{0};
    std::atomic<uint64_t> played{0};
    std::atomic<uint32_t> rewrites{0};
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
    auto device = std::make_unique<SdlAudioDevice>(*sdl);  // owns the subsystem reference now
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
