// Ogg-Vorbis-compressed XM samples, decoded whole at load time into 16-bit PCM.
#include <vorbis/vorbisfile.h>

#include <cstring>

#include "Xm/Xm.h"

namespace {

// The stream is read straight from the loader's blob; the blob stays the loader's.
struct MemoryStream {
    const uint8_t* next;
    size_t remaining;
};

size_t readMemoryStream(void* destination, size_t size, size_t count, void* source) {
    MemoryStream* stream = static_cast<MemoryStream*>(source);
    if (stream->remaining == 0 || size == 0) return 0;
    size_t bytes = size * count;
    if (bytes > stream->remaining) bytes = stream->remaining;
    std::memcpy(destination, stream->next, bytes);
    stream->next += bytes;
    stream->remaining -= bytes;
    return bytes / size;
}

// Unseekable on purpose: the library then reads the stream front to back.
int seekMemoryStream(void*, ogg_int64_t, int) { return -1; }
int closeMemoryStream(void*) { return 0; }

}  // namespace

int decodeVorbisSample(uint32_t blobLength, uint32_t decodedSize, uint8_t* destination, const uint8_t* stream) {
    MemoryStream source{stream, blobLength >= 4 ? size_t(blobLength) - 4 : 0};
    const ov_callbacks callbacks{readMemoryStream, seekMemoryStream, closeMemoryStream, nullptr};
    OggVorbis_File decoder;
    if (ov_open_callbacks(&source, &decoder, nullptr, 0, callbacks) < 0) return 0;
    // A sample is one channel; interleaved frames of a wider stream would play as noise
    // at the wrong pitch, so such a stream leaves the sample silent.
    const vorbis_info* info = ov_info(&decoder, -1);
    if (!info || info->channels != 1) {
        ov_clear(&decoder);
        return -1;
    }
    uint8_t* writePosition = destination;
    uint32_t wanted = decodedSize;
    int currentSection = 0;
    while (wanted > 0) {
        const int chunk = wanted > 0x40000000u ? 0x40000000 : int(wanted);
        const long n = ov_read(&decoder, reinterpret_cast<char*>(writePosition), chunk, 0, 2, 1, &currentSection);
        if (n <= 0) break;
        wanted -= uint32_t(n);
        writePosition += n;
    }
    ov_clear(&decoder);
    return 1;
}
