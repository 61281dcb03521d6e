// Rendering a song to PCM without a device: the device path's own block renderer,
// collected into memory or a RIFF/WAVE file.
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Sound/Sound.h"
#include "Sound/audioStream.h"

namespace {

void putLe16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void putLe32(uint8_t* at, uint32_t value) {
    putLe16(at, value & 0xFFFF);
    putLe16(at + 2, value >> 16);
}

// The canonical 44-byte header of 16-bit stereo PCM.
void buildWavHeader(uint8_t* header, int32_t rate, uint32_t dataBytes) {
    std::memcpy(header, "RIFF", 4);
    putLe32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLe32(header + 16, 16);  // fmt chunk size
    putLe16(header + 20, 1);   // PCM
    putLe16(header + 22, 2);   // channels
    putLe32(header + 24, static_cast<uint32_t>(rate));
    putLe32(header + 28, static_cast<uint32_t>(rate) * 4);  // bytes per second
    putLe16(header + 32, 4);                                // block align
    putLe16(header + 34, 16);                               // bits per sample
    std::memcpy(header + 36, "data", 4);
    putLe32(header + 40, dataBytes);
}

}  // namespace

bool writePcm16(std::FILE* file, const int16_t* pcm, int32_t frames) {
    const size_t samples = static_cast<size_t>(frames) * 2;
    if constexpr (std::endian::native == std::endian::little) {
        return std::fwrite(pcm, sizeof(int16_t), samples, file) == samples;
    } else {
        for (size_t i = 0; i < samples; ++i) {
            uint8_t bytes[2];
            putLe16(bytes, static_cast<uint16_t>(pcm[i]));
            if (std::fwrite(bytes, 1, 2, file) != 2) return false;
        }
        return true;
    }
}

bool writeWavHeader(std::FILE* file, int32_t rate, int64_t frames) {
    if (frames < 0 || static_cast<uint64_t>(frames) * 4 > 0xFFFFFFFFull - 36) return false;
    uint8_t header[kWavHeaderBytes];
    buildWavHeader(header, rate, static_cast<uint32_t>(frames * 4));
    return std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

bool renderSong(Song* song, int32_t rate, int64_t startFrame, int64_t endFrame, std::vector<int16_t>& pcm) {
    pcm.clear();
    if (endFrame > startFrame && startFrame >= 0) pcm.reserve(static_cast<size_t>(endFrame - startFrame) * 2);
    return renderSongOffline(song, rate, startFrame, endFrame, [&pcm](const int16_t* samples, int32_t frames) {
        pcm.insert(pcm.end(), samples, samples + int64_t{frames} * 2);
        return true;
    });
}

bool renderSongToWav(Song* song, int32_t rate, int64_t startFrame, int64_t endFrame, const char* wavPath) {
    if (song == nullptr || wavPath == nullptr || startFrame < 0 || endFrame < startFrame) return false;
    const uint64_t dataBytes = static_cast<uint64_t>(endFrame - startFrame) * 4;
    if (dataBytes > 0xFFFFFFFFull - 36) return false;
    // Rejected before the file exists, so a bad request leaves no empty file behind.
    if (!isSupportedRate(rate) || audioStream().song == song) return false;

    std::FILE* file = std::fopen(wavPath, "wb");
    if (file == nullptr) return false;
    // Blocks come 3.5 kB at a time: a large buffer saves a write call for each (the C
    // library keeps its own few kilobytes unless it is given the memory).
    std::vector<char> buffer(size_t{1} << 20);
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    bool written = writeWavHeader(file, rate, endFrame - startFrame);
    written = written &&
        renderSongOffline(song, rate, startFrame, endFrame,
                          [file](const int16_t* samples, int32_t frames) { return writePcm16(file, samples, frames); });
    return std::fclose(file) == 0 && written;
}
