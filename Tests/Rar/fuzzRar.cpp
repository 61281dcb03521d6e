// libFuzzer target: the input is an archive held in memory. Extracts every member once
// (solid archives decode in one pass, every member's CRC is checked), then the second
// member by name (the name matching, and in a solid archive the decoding of a member that
// is not kept before the one that is). A member that failed its CRC in the walk and does
// not continue its predecessors' decoder state is not extracted again: the second pass
// would decode the same bytes to the same failure, and half of every such input's time
// went to that. Members are limited in size and the walk stops after a fixed amount of
// output, so that an input's time goes to parsing rather than to decoding megabytes of noise.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Rar/rarReader.h"

namespace {

// Above the largest seed member (17.6 KB), so every seed still decodes in full.
constexpr uint32_t kMemberLimit = 32 * 1024;
constexpr uint64_t kOutputBudget = 128 * 1024;

struct Walk {
    uint64_t produced = 0;
    unsigned members = 0;
    std::string byName;                                   // the second member's name, or the first's
    ExtractFailure byNameFailure = ExtractFailure::none;  // that member's outcome in the walk
    bool byNameSolid = false;                             // it continues the decoder state of the members before it
};

bool visit(const ArchiveMemberInfo& member, const uint8_t* data, uint32_t size, ExtractFailure failure, void* context) {
    Walk& walk = *static_cast<Walk*>(context);
    if (failure != ExtractFailure::none && (data || size)) std::abort();
    if (failure == ExtractFailure::none && size != member.unpackedSize && !member.directory) std::abort();
    // Touch every byte so that a buffer shorter than claimed shows up.
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < size; ++i) sum = uint8_t(sum + data[i]);
    if (++walk.members <= 2) {
        walk.byName = member.name;
        walk.byNameFailure = failure;
        walk.byNameSolid = member.solid;
    }
    walk.produced += size;
    return walk.produced < kOutputBudget;
}

ArchiveReader& reader() {
    static ArchiveReader r;
    r.setMemberSizeLimit(kMemberLimit);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t length) {
    ArchiveReader& r = reader();
    const ArchiveSource source = ArchiveSource::memory(input, length);
    Walk walk;
    r.extractAll(source, "test", visit, &walk);
    if (walk.members == 0) return 0;
    if (walk.byNameFailure == ExtractFailure::crcMismatch && !walk.byNameSolid) return 0;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (r.extractMember(&data, &size, walk.byName.c_str(), source, "test")) {
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < size; ++i) sum = uint8_t(sum + data[i]);
    } else if (data || size) {
        std::abort();
    }
    std::free(data);
    return 0;
}
