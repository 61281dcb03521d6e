// The archive's block structure, checked byte by byte without a reader.
#include "Tools/Pack/rarWriter.h"

#include "Rar/rarFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Little-endian readers of header fields; read32 joins two read16 halves, low half first.
uint32_t read16(const std::vector<uint8_t>& a, size_t at) { return a[at] | a[at + 1] << 8; }
uint32_t read32(const std::vector<uint8_t>& a, size_t at) { return read16(a, at) | read16(a, at + 2) << 16; }

// Deterministic word soup: a multiplicative hash of the counter picks one of eight words. The
// result repeats enough that the packer compresses it (method 0x33) in every case that is not
// stored.
std::vector<uint8_t> textBytes(size_t size) {
    static const char* words[] = {"leaf ", "tree ", "rain ", "ash ", "the ", "falls\n", "and ", "grows "};
    std::vector<uint8_t> out;
    for (uint32_t i = 0; out.size() < size; ++i) {
        const char* w = words[(i * 2654435761u >> 7) % 8];
        while (*w && out.size() < size) out.push_back(uint8_t(*w++));
    }
    return out;
}

// Linear congruential noise that keeps bits 23 to 30 of each state. Outside solid sets the packer
// stores it as method 0x30.
std::vector<uint8_t> noiseBytes(size_t size) {
    std::vector<uint8_t> out(size);
    uint32_t x = 12345;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 23);
    }
    return out;
}

struct LayoutCase {
    std::string name;
    rarpack::PackOptions options;
    // Expected METHOD per member: text, noise, empty.
    uint8_t methods[3];
};

class ArchiveLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(ArchiveLayout, HeadersAreConsistent) {
    const LayoutCase& c = GetParam();
    const std::vector<uint8_t> text = textBytes(5000), noise = noiseBytes(777), empty;
    const std::vector<rarpack::PackMember> members = {
        {"Scenes/stem.obj", text}, {"noise.bin", noise}, {"Empty/none", empty}};
    const std::vector<uint8_t> archive = rarpack::packArchive(members, c.options);

    ASSERT_GE(archive.size(), 20u);
    const uint8_t marker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    EXPECT_TRUE(std::equal(marker, marker + 7, archive.begin()));
    // Main header: the CRC field at offset 7 holds the low 16 bits of CRC-32 over the 11 bytes
    // from the type byte to the end. The header is 13 bytes long from offset 7, so the first file
    // header starts at 20.
    EXPECT_EQ(read16(archive, 7), rar::crc32(archive.data() + 9, 11) & 0xFFFF);
    EXPECT_EQ(archive[9], 0x73);
    EXPECT_EQ(read16(archive, 10), c.options.solid ? 0x0008u : 0u);
    EXPECT_EQ(read16(archive, 12), 13u);

    const bool encrypted = !c.options.password.empty();
    size_t at = 20;
    bool compressedBefore = false;
    for (size_t m = 0; m < members.size(); ++m) {
        SCOPED_TRACE(members[m].name);
        ASSERT_LE(at + 32, archive.size());
        // Fixed file-header offsets: head size at +5 and name length at +26. The fixed part is 32
        // bytes, so the name starts at +32 and the head size must be 32 plus the name length.
        const uint32_t headSize = read16(archive, at + 5);
        const uint32_t nameSize = read16(archive, at + 26);
        ASSERT_EQ(headSize, 32 + nameSize);
        EXPECT_EQ(read16(archive, at), rar::crc32(archive.data() + at + 2, headSize - 2) & 0xFFFF);
        EXPECT_EQ(archive[at + 2], 0x74);
        const uint8_t method = archive[at + 25];
        EXPECT_EQ(method, c.methods[m]);
        // 0x8000 is set on every file header and 0x0004 on each member of an encrypted archive.
        // 0x0010 is set only in a solid set, once an earlier member was compressed. For the solid
        // case {0x33, 0x33, 0x30} that gives 0x8000, then 0x8010 and 0x8010.
        const uint32_t expectedFlags =
            0x8000 | (encrypted ? 0x0004 : 0) | (c.options.solid && compressedBefore ? 0x0010 : 0);
        EXPECT_EQ(read16(archive, at + 3), expectedFlags);
        // Updated after the flag check, so a member's own method never counts for itself.
        compressedBefore = compressedBefore || method == 0x33;
        const uint32_t packSize = read32(archive, at + 7);
        const uint32_t unpSize = read32(archive, at + 11);
        EXPECT_EQ(unpSize, members[m].data.size());
        EXPECT_EQ(read32(archive, at + 16), rar::crc32(members[m].data.data(), members[m].data.size()));
        EXPECT_EQ(archive[at + 24], 20);
        EXPECT_EQ(read32(archive, at + 28), 0x20u);
        std::string expectedName = members[m].name;
        // Stored names use backslashes: Scenes/stem.obj must appear as Scenes\stem.obj.
        for (char& ch : expectedName) ch = ch == '/' ? '\\' : ch;
        EXPECT_EQ(std::string(archive.begin() + at + 32, archive.begin() + at + 32 + nameSize), expectedName);
        if (encrypted) {
            EXPECT_EQ(packSize % 16, 0u);
        }
        if (method == 0x30) {
            // Stored data grows only by the padding of encryption to 16-byte blocks: the 777 noise
            // bytes take 784, and the empty member takes 0.
            EXPECT_EQ(packSize, encrypted ? (unpSize + 15) / 16 * 16 : unpSize);
        } else if (m == 0) {
            // The 5000-byte text must pack to under 2500 bytes.
            EXPECT_LT(packSize, unpSize / 2) << "text must shrink";
        }
        // Each block's data follows its header, so the next header sits head size plus packed size
        // further on.
        at += headSize + packSize;
    }
    EXPECT_EQ(at, archive.size()) << "blocks must chain to the end of the file";
    // Packing the same input twice must give identical bytes. The command-line test depends on
    // this when it compares the tool's file with packArchive.
    EXPECT_EQ(rarpack::packArchive(members, c.options), archive) << "output must be reproducible";
}

rarpack::PackOptions makeOptions(const char* password, bool solid, bool store) {
    rarpack::PackOptions o;
    o.password = password;
    o.solid = solid;
    o.store = store;
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    Options, ArchiveLayout,
    testing::Values(LayoutCase{"plain", makeOptions("", false, false), {0x33, 0x30, 0x30}},
                    LayoutCase{"stored", makeOptions("", false, true), {0x30, 0x30, 0x30}},
                    LayoutCase{"encrypted", makeOptions("wQ4eL8", false, false), {0x33, 0x30, 0x30}},
                    LayoutCase{"encryptedStored", makeOptions("wQ4eL8", false, true), {0x30, 0x30, 0x30}},
                    // A solid set compresses every member with data, even noise, to keep
                    // one continuous decoder state.
                    LayoutCase{"solid", makeOptions("", true, false), {0x33, 0x33, 0x30}},
                    LayoutCase{"solidEncrypted", makeOptions("pw", true, false), {0x33, 0x33, 0x30}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
