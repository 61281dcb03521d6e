// libFuzzer target: the input is an archive file. Extracts a fixed member name (in a solid
// archive without it that decodes every member), then the last member the walk lists when
// that is another one (its output and CRC path, also in non-solid archives).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "Rar/rarReader.h"

namespace {

const std::string& archivePath() {
    static const std::string path = "/dev/shm/meadow_fuzz_rar_" + std::to_string(::getpid()) + ".rar";
    return path;
}

void extractOnce(const char* member) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (extractArchiveMember(&data, &size, member, archivePath().c_str(), "test")) {
        // Touch every byte so that a buffer shorter than claimed shows up.
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < size; ++i) sum = uint8_t(sum + data[i]);
    } else if (data || size) {
        std::abort();
    }
    std::free(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t length) {
    FILE* file = std::fopen(archivePath().c_str(), "wb");
    if (!file) return 0;
    std::fwrite(input, 1, length, file);
    std::fclose(file);

    extractOnce("m");
    std::string last;
    listArchiveMembers(
        archivePath().c_str(), [](const ArchiveMemberInfo& m, void* context) { *static_cast<std::string*>(context) = m.name; },
        &last);
    if (!last.empty() && last != "m" && last != "M") extractOnce(last.c_str());
    std::remove(archivePath().c_str());
    return 0;
}
