// The raw paint image read from plain files and archive members, whole, short or missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Files/Files.h"
#include "Textures/Textures.h"
#include "Tools/Pack/rarWriter.h"

namespace {

// The file goes under MEADOW_BINARY_DIR with the name given. If it can't be opened, the failure is
// recorded and the path is still returned, so the read that follows fails visibly.
std::string writeFile(const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = std::string(MEADOW_BINARY_DIR) + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    // The bytes run 1..251 and repeat, and none is ever 0. For example, i=250 gives 251 and i=251
    // gives 1. This way a copied byte can't be mistaken for the zero fill.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(1 + i % 251);
    return bytes;
}

TEST(RawTexels, PlainFilesFillWhatTheyHaveAndNoMore) {
    struct Case {
        const char* name;
        size_t size;
    };
    for (const Case& c :
         {Case{"raw-short.raw", 100}, Case{"raw-exact.raw", kRawBytes}, Case{"raw-long.raw", kRawBytes + 77}}) {
        const std::vector<uint8_t> bytes = pattern(c.size);
        // The guard byte past kRawBytes must stay 0 even for the long file, which shows the reader
        // never writes beyond the image.
        std::vector<uint8_t> texels(kRawBytes + 1, 0);  // one guard byte past the image
        const std::string path = writeFile(c.name, bytes);
        EXPECT_EQ(readRawTexels(path.c_str(), ArchivePlaces{}, texels.data()), RawLoadFailure::none) << c.name;
        std::remove(path.c_str());
        // The short file compares 100 bytes and then checks that the remaining kRawBytes+1-100 are
        // zero. The long file compares kRawBytes bytes and leaves only the guard byte to check.
        const size_t copied = std::min(c.size, kRawBytes);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(copied), texels.begin()))
            << c.name;
        EXPECT_TRUE(std::all_of(texels.begin() + static_cast<std::ptrdiff_t>(copied), texels.end(), [](uint8_t texel) {
            return texel == 0;
        })) << c.name;
    }
}

TEST(RawTexels, MissingFilesLeaveTheImageBlackAndSayWhy) {
    // A plain path that doesn't exist reports fileMissing. A "://" path into an archive that
    // doesn't exist reports memberUnreadable instead.
    const std::pair<const char*, RawLoadFailure> cases[] = {
        {"no-such-file.raw", RawLoadFailure::fileMissing},
        {"no-such-archive.rar://Textures/paint.raw", RawLoadFailure::memberUnreadable},
    };
    for (const auto& [path, failure] : cases) {
        std::vector<uint8_t> texels(kRawBytes, 0);
        EXPECT_EQ(readRawTexels(path, ArchivePlaces{}, texels.data()), failure) << path;
        // Every failure must have a description that differs from the one for none.
        EXPECT_STRNE(describeRawLoadFailure(failure), describeRawLoadFailure(RawLoadFailure::none));
        EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](uint8_t texel) { return texel == 0; })) << path;
    }
}

TEST(RawTexels, ArchiveMembersFillWhatTheyHave) {
    const std::vector<uint8_t> shortImage = pattern(100);
    const std::vector<uint8_t> longImage = pattern(kRawBytes + 500);
    rarpack::PackOptions options;
    // The archive is encrypted with the data password and solid, so these reads go through
    // decryption and solid unpacking.
    options.password = kDataArchivePassword;
    options.solid = true;
    const std::vector<uint8_t> archive =
        rarpack::packArchive({{"Textures/short.raw", shortImage}, {"Textures/long.raw", longImage}}, options);
    const std::string archivePath = writeFile("rawTexels.rar", archive);

    std::vector<uint8_t> texels(kRawBytes, 0);
    EXPECT_EQ(readRawTexels((archivePath + "://Textures/short.raw").c_str(), ArchivePlaces{}, texels.data()), RawLoadFailure::none);
    EXPECT_TRUE(std::equal(shortImage.begin(), shortImage.end(), texels.begin()));
    // The short member fills only its first 100 bytes and leaves the rest at zero.
    EXPECT_TRUE(std::all_of(texels.begin() + 100, texels.end(), [](uint8_t texel) { return texel == 0; }));

    // The same buffer is reused here, and the long member overwrites every byte of it.
    EXPECT_EQ(readRawTexels((archivePath + "://Textures/long.raw").c_str(), ArchivePlaces{}, texels.data()), RawLoadFailure::none);
    // Only the first kRawBytes of the long member arrive; its extra 500 bytes are dropped.
    EXPECT_TRUE(std::equal(texels.begin(), texels.end(), longImage.begin()));

    // A fresh zero buffer shows that a missing member leaves the image untouched.
    std::vector<uint8_t> black(kRawBytes, 0);
    EXPECT_EQ(readRawTexels((archivePath + "://Textures/absent.raw").c_str(), ArchivePlaces{}, black.data()),
              RawLoadFailure::memberUnreadable);
    EXPECT_TRUE(std::all_of(black.begin(), black.end(), [](uint8_t texel) { return texel == 0; }));
    std::remove(archivePath.c_str());
}

}  // namespace
