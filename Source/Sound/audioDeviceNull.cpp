#include "Sound/audioDevice.h"

namespace {

class NullAudioDevice final : public AudioDevice {
public:
    void startLooping(const int16_t*, uint32_t) override {}
    uint64_t playedBytes() const override { return 0; }
    void reset() override {}
};

}  // namespace

std::unique_ptr<AudioDevice> makeNullAudioDevice() { return std::make_unique<NullAudioDevice>(); }
