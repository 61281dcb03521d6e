// The Windows backend of the audio device: winmm's wave-out, playing the whole ring as one
// header that loops for ever, and the play position read back in bytes.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>

#include <atomic>

#include "Sound/audioDevice.h"

namespace {

class WaveOutDevice final : public AudioDevice {
public:
    // The mapper picks the output; no callback: the mixing thread polls the position.
    bool open(int32_t rate) {
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = static_cast<DWORD>(rate);
        format.wBitsPerSample = 16;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
        return waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR;
    }

    void startLooping(const int16_t* ring, uint32_t bytes) override {
        reset();
        header = WAVEHDR{};
        // The device only reads the ring; the interface takes a writable pointer.
        header.lpData = reinterpret_cast<LPSTR>(const_cast<int16_t*>(ring));
        header.dwBufferLength = bytes;
        header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
        header.dwLoops = 0xFFFFFFFF;
        prepared = waveOutPrepareHeader(device, &header, sizeof header) == MMSYSERR_NOERROR;
        lastPosition = 0;
        laps = 0;
        if (prepared) waveOutWrite(device, &header, sizeof header);
    }

    // The device counts in 32 bits, which wrap after about 6.8 hours at 44100 Hz; the laps
    // are counted here so that the position the stream sees never goes back. Called by the
    // mixing thread only, so the lap count needs no guard.
    uint64_t playedBytes() const override {
        if (!prepared) return 0;
        MMTIME time{};
        time.wType = TIME_BYTES;
        if (waveOutGetPosition(device, &time, sizeof time) != MMSYSERR_NOERROR || time.wType != TIME_BYTES)
            return (laps << 32) | lastPosition;  // no answer: stay where we were
        const DWORD position = time.u.cb;
        if (position < lastPosition) ++laps;
        lastPosition = position;
        return (laps << 32) | position;
    }

    // The driver reads the ring on its own thread; make the freshly rendered blocks
    // visible before it gets there.
    void ringRewritten() override { std::atomic_thread_fence(std::memory_order_release); }

    void reset() override {
        waveOutReset(device);  // also hands the header back
        if (prepared) {
            waveOutUnprepareHeader(device, &header, sizeof header);
            header.dwFlags &= ~static_cast<DWORD>(WHDR_PREPARED);
            prepared = false;
        }
    }

    ~WaveOutDevice() override {
        if (device == nullptr) return;  // the open failed
        reset();
        waveOutClose(device);
    }

private:
    HWAVEOUT device = nullptr;
    WAVEHDR header{};
    bool prepared = false;
    mutable DWORD lastPosition = 0;  // bytes, as the device last reported them
    mutable uint64_t laps = 0;       // times the device's 32-bit count wrapped
};

}  // namespace

std::unique_ptr<AudioDevice> openSystemAudioDevice(int32_t rate) {
    if (waveOutGetNumDevs() == 0) return nullptr;
    auto device = std::make_unique<WaveOutDevice>();
    if (!device->open(rate)) return nullptr;
    return device;
}

void raiseCurrentThreadForAudio() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }
