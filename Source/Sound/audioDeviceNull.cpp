// A device that plays nothing, for when no sound device opens (the show runs on silently),
// and what every device shares: the steady clock and a position from the bytes played.
#include <chrono>

#include "Sound/audioDevice.h"

namespace {

class NullAudioDevice final : public AudioDevice {
public:
    void startLooping(const int16_t*, uint32_t, uint32_t) override {}
    uint64_t playedBytes() const override { return 0; }
    void reset() override {}
};

}  // namespace

double steadySeconds() {
    const auto sinceOrigin = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceOrigin).count();
}

DevicePosition AudioDevice::position() const {
    const uint64_t bytes = playedBytes();
    return {bytes, bytes, 0, steadySeconds(), bytes > 0};
}

std::unique_ptr<AudioDevice> makeNullAudioDevice() { return std::make_unique<NullAudioDevice>(); }
