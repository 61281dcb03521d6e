// Fuzzes the XM loader (and the Vorbis decoding behind it) through loadSong over an
// in-memory file-operations set; every outcome must be clean: no crash, leak or UB.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Tests/Xm/xmTestSupport.h"

namespace {
volatile int sink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Song* song = memory_file::load(std::vector<uint8_t>(data, data + size));
    if (song) {
        // Touch what the replayer relies on, so a broken invariant shows up here.
        int sum = 0;
        for (int32_t i = 0; i < song->songLength; ++i) {
            const Pattern& pattern = song->patterns[song->orderTable[i]];
            sum += pattern.rows > 0 ? pattern.cells[pattern.rows * song->channelCount - 1].note : 0;
        }
        for (int32_t i = 0; i < song->instrumentCount; ++i) {
            for (const Sample* sample : song->instruments[i].samples) {
                if (sample->data) sum += sample->data[sample->loopStart + sample->loopLength];
            }
        }
        sink = sum;
        freeSong(song);
    }
    return 0;
}
