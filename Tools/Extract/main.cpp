// meadow-extract: reads RAR 2.x archives with meadow's own reader.
//   meadow-extract ARCHIVE MEMBER [PASSWORD]   member's bytes to stdout
//   meadow-extract --list ARCHIVE              one line per member:
//       name<TAB>unpacked size<TAB>packed size<TAB>method (0x30..0x35)<TAB>solid|-<TAB>encrypted|-
// Exit status 0 on success, 1 on failure with one line on stderr saying why.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Rar/rarReader.h"

namespace {

int usage() {
    std::fputs("usage: meadow-extract ARCHIVE MEMBER [PASSWORD] | meadow-extract --list ARCHIVE\n", stderr);
    return 1;
}

void printMember(const ArchiveMemberInfo& member, void*) {
    std::printf("%s\t%u\t%u\t0x%02X\t%s\t%s\n", member.name, member.unpackedSize, member.packedSize, member.method,
                member.solid ? "solid" : "-", member.encrypted ? "encrypted" : "-");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return std::puts("meadow-extract " MEADOW_VERSION) < 0;
    if (argc == 3 && std::strcmp(argv[1], "--list") == 0) {
        if (!listArchiveMembers(argv[2], printMember, nullptr)) {
            std::fprintf(stderr, "meadow-extract: %s: %s\n", argv[2], describeExtractFailure(lastExtractFailure()));
            return 1;
        }
        return 0;
    }
    if (argc != 3 && argc != 4) return usage();
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!extractArchiveMember(&data, &size, argv[2], argv[1], argc == 4 ? argv[3] : nullptr)) {
        std::fprintf(stderr, "meadow-extract: %s in %s: %s\n", argv[2], argv[1],
                     describeExtractFailure(lastExtractFailure()));
        return 1;
    }
    const size_t written = std::fwrite(data, 1, size, stdout);
    std::free(data);
    if (written != size || std::fflush(stdout) != 0) {
        std::fputs("meadow-extract: cannot write the member to stdout\n", stderr);
        return 1;
    }
    return 0;
}
