// Data.rar as the build packs it: the nine members the show opens, in its order, every one
// encrypted and compressed, and each read back by the show's own reader with the show's
// password exactly as the generators wrote it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Files/Files.h"
#include "Rar/rarReader.h"

namespace fs = std::filesystem;

TEST(ContentArchive, HoldsTheShowsNineMembersEncryptedAndCompressed) {
    // MEADOW_BINARY_DIR is the build folder, where Data.rar and the generated content are written.
    const fs::path build = MEADOW_BINARY_DIR;
    const std::string archive = (build / "Data.rar").string();
    // The test is skipped, not failed, when the packing tool did not produce the archive.
    if (!fs::exists(archive)) GTEST_SKIP() << "Data.rar is not built (meadow-pack missing)";

    // The listing is compared index by index, so this order is the order the archive must hold.
    const std::vector<std::string> expected = {"Scenes/stem.obj",  "Scenes/leaves.obj",  "Scenes/ground.obj",
                                               "Scenes/cloud.obj", "Scenes/korn.obj",    "Scenes/ashes.obj",
                                               "Scenes/leave.obj", "Textures/paint.raw", "Sounds/laubwald.xm"};
    struct Listed {
        std::string name;
        bool encrypted, compressed;
        uint32_t packed, unpacked;
    };
    std::vector<Listed> listed;
    ASSERT_TRUE(listArchiveMembers(
        archive.c_str(),
        [](const ArchiveMemberInfo& member, void* context) {
            std::string name = member.name;
            // Backslashes become slashes, so listed names compare with the slash paths below.
            for (char& c : name)
                if (c == '\\') c = '/';
            static_cast<std::vector<Listed>*>(context)->push_back(
                {name, member.encrypted, member.method != 0x30, member.packedSize, member.unpackedSize});
        },
        &listed));
    ASSERT_EQ(listed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(listed[i].name, expected[i]);
        EXPECT_TRUE(listed[i].encrypted);
        EXPECT_TRUE(listed[i].compressed);
        EXPECT_LT(listed[i].packed, listed[i].unpacked) << "compression pays";

        // The generators' output is the reference for the bytes the show's reader must return.
        std::ifstream file(build / "content" / expected[i], std::ios::binary);
        std::vector<uint8_t> original((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(original.empty());
        uint8_t* data = nullptr;
        uint32_t size = 0;
        // A return of 1 means success. On failure, describeExtractFailure names the reason.
        ASSERT_EQ(extractArchiveMember(&data, &size, expected[i].c_str(), archive.c_str(), kDataArchivePassword), 1)
            << describeExtractFailure(lastExtractFailure());
        // The size is checked first, so std::equal never reads past the extracted buffer.
        EXPECT_TRUE(size == original.size() && std::equal(original.begin(), original.end(), data));
        // The extracted buffer belongs to the caller, who releases it with free.
        std::free(data);
    }
    // The archive must stay under 1 MiB.
    EXPECT_LT(fs::file_size(archive), 1024u * 1024u) << "keep the show's data small";
}
