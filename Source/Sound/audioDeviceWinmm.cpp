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

    // A start inside the ring plays the ring's rest once as a header of its own; the looping
    // header follows it from the ring's first byte. The device counts bytes over both.
    void startLooping(const int16_t* ring, uint32_t bytes, uint32_t firstByte) override {
        reset();
        // The device only reads the ring; the interface takes a writable pointer.
        LPSTR data = reinterpret_cast<LPSTR>(const_cast<int16_t*>(ring));
        head = WAVEHDR{};
        head.lpData = data + firstByte;
        head.dwBufferLength = bytes - firstByte;
        header = WAVEHDR{};
        header.lpData = data;
        header.dwBufferLength = bytes;
        header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
        header.dwLoops = 0xFFFFFFFF;
        headPrepared = firstByte > 0 && waveOutPrepareHeader(device, &head, sizeof head) == MMSYSERR_NOERROR;
        prepared = waveOutPrepareHeader(device, &header, sizeof header) == MMSYSERR_NOERROR;
        startByte = headPrepared ? firstByte : 0;
        lastPosition = 0;
        laps = 0;
        failed.store(0);
        if (headPrepared) waveOutWrite(device, &head, sizeof head);
        if (prepared) waveOutWrite(device, &header, sizeof header);
    }

    // The device counts in 32 bits, which wrap after about 6.8 hours at 44100 Hz; the laps
    // are counted here so that the position the stream sees never goes back. Called by the
    // mixing thread only, so the lap count needs no guard.
    uint64_t playedBytes() const override {
        if (!prepared) return 0;
        MMTIME time{};
        time.wType = TIME_BYTES;
        const MMRESULT result = waveOutGetPosition(device, &time, sizeof time);
        if (result != MMSYSERR_NOERROR || time.wType != TIME_BYTES) {
            // A driver that went away answers with an error from then on.
            if (result == MMSYSERR_NODRIVER || result == MMSYSERR_INVALHANDLE) failed.store(1);
            return startByte + ((laps << 32) | lastPosition);  // no answer: stay where we were
        }
        const DWORD position = time.u.cb;
        if (position < lastPosition) ++laps;
        lastPosition = position;
        return startByte + ((laps << 32) | position);
    }

    // The main thread's reading, in samples as the driver plays them (not the buffer-done
    // notices, which lag a period). The sample count wraps after 27 hours at 44100 Hz.
    DevicePosition position() const override {
        const double now = steadySeconds();
        if (!prepared) return {0, 0, 0, now, false};
        MMTIME time{};
        time.wType = TIME_SAMPLES;
        const MMRESULT result = waveOutGetPosition(device, &time, sizeof time);
        // A driver without sample positions answers in the type it has; bytes will do.
        const bool known = time.wType == TIME_SAMPLES || time.wType == TIME_BYTES;
        if (result != MMSYSERR_NOERROR || !known) {
            if (result == MMSYSERR_NODRIVER || result == MMSYSERR_INVALHANDLE) failed.store(1);
            return {0, 0, 0, now, false};
        }
        const uint64_t played = time.wType == TIME_SAMPLES ? uint64_t{time.u.sample} * 4 : uint64_t{time.u.cb};
        const uint64_t bytes = startByte + played;
        // Read afresh each frame: a reading at most a few milliseconds old needs no more lead.
        return {bytes, bytes + kLeadBytes, 0, now, true};
    }

    void setPaused(bool pause) override {
        if (pause)
            waveOutPause(device);
        else
            waveOutRestart(device);
    }

    void setMuted(bool mute) override {
        if (mute) {
            if (waveOutGetVolume(device, &volumeBeforeMute) != MMSYSERR_NOERROR) volumeBeforeMute = 0xFFFFFFFF;
            waveOutSetVolume(device, 0);
        } else {
            waveOutSetVolume(device, volumeBeforeMute);
        }
    }

    bool lost() const override { return failed.load() != 0; }

    // The driver reads the ring on its own thread; make the freshly rendered blocks
    // visible before it gets there.
    void ringRewritten(uint64_t) override { std::atomic_thread_fence(std::memory_order_release); }

    void reset() override {
        waveOutReset(device);  // also hands the headers back
        if (headPrepared) {
            waveOutUnprepareHeader(device, &head, sizeof head);
            head.dwFlags &= ~static_cast<DWORD>(WHDR_PREPARED);
            headPrepared = false;
        }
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
    static constexpr uint64_t kLeadBytes = 44100 * 4 / 50;  // 20 ms at the show's rate

    HWAVEOUT device = nullptr;
    WAVEHDR head{};  // the ring's rest after a start inside it
    WAVEHDR header{};
    bool headPrepared = false;
    bool prepared = false;
    uint32_t startByte = 0;
    DWORD volumeBeforeMute = 0xFFFFFFFF;
    mutable std::atomic<uint8_t> failed{0};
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
