// The reader's two byte sources and its record: an archive in memory reads exactly as
// the same bytes on disk, extractAll yields every member once, and readers keep apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Rar/rarReader.h"
#include "Tests/Rar/rarTestArchive.h"

using namespace rartest;

namespace {

// The archives our packer and the hand-made streams produced for the fuzzer.
std::vector<std::filesystem::path> ownArchives() {
    // Only corpus files whose names begin with "pack-" or "hand_" are taken.
    std::vector<std::filesystem::path> paths;
    const std::filesystem::path corpus = std::string(MEADOW_SOURCE_DIR) + "/Tests/Rar/corpus";
    // The error_code overload means a missing corpus directory yields an empty list instead of an
    // exception.
    std::error_code noCorpus;
    for (const auto& entry : std::filesystem::directory_iterator(corpus, noCorpus)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 only matches at the start, so this is a prefix test.
        if (name.rfind("pack-", 0) == 0 || name.rfind("hand_", 0) == 0) paths.push_back(entry.path());
    }
    // directory_iterator gives no set order, so sorting keeps the test order the same from run to
    // run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The whole file is read as raw bytes. A file that cannot be opened gives an empty range.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> memberNames(ArchiveReader& reader, const ArchiveSource& source) {
    std::vector<std::string> names;
    // A captureless lambda becomes the plain callback, and the vector travels through the void*
    // context, so names come back in listing order.
    reader.listMembers(
        source,
        [](const ArchiveMemberInfo& m, void* c) { static_cast<std::vector<std::string>*>(c)->push_back(m.name); },
        &names);
    return names;
}

struct Outcome {
    int ok = 0;
    Bytes bytes;
    ExtractFailure failure = ExtractFailure::none;
    // The defaulted == compares the ok flag, the bytes and the failure, so file and memory must
    // agree on all three.
    bool operator==(const Outcome&) const = default;
};

Outcome extract(ArchiveReader& reader, const ArchiveSource& source, const std::string& member) {
    Outcome o;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // The caller owns the returned buffer and releases it with std::free. The bytes are copied
    // only when a buffer came back.
    o.ok = reader.extractMember(&data, &size, member.c_str(), source, "test");
    if (data) o.bytes.assign(data, data + size);
    std::free(data);
    // The failure is read right after the call, so it is this reader's record of this extraction.
    o.failure = reader.lastFailure();
    return o;
}

// Every member of every archive, whole and cut short at a few places (where the file
// source's reads run out differently from a buffer's): same bytes, same failure.
TEST(ArchiveSource, MemoryReadsAsTheFileDoes) {
    // The memory side keeps its buffers from call to call, the file side starts afresh.
    ArchiveReader reader;
    ArchiveReader fresh(ArchiveReader::Buffers::releaseAfterEachCall);
    size_t compared = 0;
    // With no corpus there is nothing to compare, so the test skips instead of passing empty.
    if (ownArchives().empty()) GTEST_SKIP() << "no archives in Tests/Rar/corpus";
    for (const auto& path : ownArchives()) {
        const Bytes whole = readFile(path);
        const std::vector<std::string> names = memberNames(reader, ArchiveSource::file(path.string().c_str()));
        ASSERT_FALSE(names.empty()) << path;
        // The cuts are the whole archive, one byte short, half, 40 bytes and 7 bytes, so reads run
        // out at different places in the archive.
        for (const size_t cut : {whole.size(), whole.size() - 1, whole.size() / 2, size_t(40), size_t(7)}) {
            const Bytes bytes(whole.begin(), whole.begin() + long(cut));
            // The prefix is written to a temporary file so the file source sees exactly the bytes
            // the memory source gets.
            const std::string copy = writeTempFile(bytes);
            for (const std::string& name : names) {
                SCOPED_TRACE(path.filename().string() + " cut to " + std::to_string(cut) + ": " + name);
                const Outcome fromFile = extract(fresh, ArchiveSource::file(copy.c_str()), name);
                const Outcome fromMemory = extract(reader, ArchiveSource::memory(bytes.data(), bytes.size()), name);
                EXPECT_TRUE(fromFile == fromMemory) << int(fromFile.failure) << " vs " << int(fromMemory.failure);
                // Only whole archives must extract. Cut ones need only fail the same way from both
                // sources.
                if (cut == whole.size()) {
                    EXPECT_EQ(fromMemory.ok, 1);
                }
                ++compared;
            }
        }
    }
    // This guards against every loop being empty, so the test cannot pass without comparing
    // anything.
    EXPECT_GT(compared, 0u);
}

TEST(ArchiveSource, EmptyOrMissingBuffersFailCleanly) {
    // The outputs start as junk so the test can see the call reset them to null and 0.
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 1;
    // A null buffer with size 0 is reported as not a RAR archive, while a null buffer with a
    // nonzero size is reported as a missing archive.
    EXPECT_EQ(extractArchiveMemberFromMemory(&data, &size, "m", nullptr, 0, nullptr), 0);
    EXPECT_EQ(lastExtractFailure(), ExtractFailure::notRarArchive);
    EXPECT_EQ(extractArchiveMemberFromMemory(&data, &size, "m", nullptr, 10, nullptr), 0);
    EXPECT_EQ(lastExtractFailure(), ExtractFailure::archiveMissing);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
}

// One record per callback, where a missing buffer becomes empty bytes.
struct Visited {
    std::string name;
    Bytes bytes;
    ExtractFailure failure;
    bool directory;
};

std::vector<Visited> extractAll(ArchiveReader& reader, const Bytes& archive, bool* walked = nullptr,
                                const char* password = nullptr) {
    std::vector<Visited> visited;
    const bool ok = reader.extractAll(
        ArchiveSource::memory(archive.data(), archive.size()), password,
        [](const ArchiveMemberInfo& m, const uint8_t* data, uint32_t size, ExtractFailure failure, void* c) {
            static_cast<std::vector<Visited>*>(c)->push_back(
                {m.name, data ? Bytes(data, data + size) : Bytes(), failure, m.directory});
            return true;
        },
        &visited);
    // walked reports whether extractAll as a whole returned true, separate from each member's own
    // failure.
    if (walked) *walked = ok;
    return visited;
}

// Each member of a solid archive is decoded once and comes out as extractMember gives it.
TEST(ArchiveSource, ExtractAllMatchesExtractMember) {
    ArchiveReader reader;
    for (const auto& path : ownArchives()) {
        SCOPED_TRACE(path.filename().string());
        const Bytes archive = readFile(path);
        bool walked = false;
        // Every member of the walk, in order, must match the listing and a single extractMember
        // with the same password, failure and bytes alike.
        const std::vector<Visited> all = extractAll(reader, archive, &walked, "test");
        EXPECT_TRUE(walked);
        const std::vector<std::string> names =
            memberNames(reader, ArchiveSource::memory(archive.data(), archive.size()));
        ASSERT_EQ(all.size(), names.size());
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i].name, names[i]);
            const Outcome one = extract(reader, ArchiveSource::memory(archive.data(), archive.size()), names[i]);
            EXPECT_EQ(all[i].failure, one.failure) << names[i];
            EXPECT_TRUE(all[i].bytes == one.bytes) << names[i];
        }
    }
}

TEST(ArchiveSource, ExtractAllGoesOnPastAFailedMember) {
    Member damaged = storedMember("damaged", toBytes("these bytes will not match"));
    // Flipping one bit of the stored CRC makes the content fail its check.
    damaged.fileCrc ^= 1;
    Member folder = storedMember("folder", {});
    // With these flag bits set the member must be reported as a directory with no failure.
    folder.flags |= 0x00E0;
    Member tooOld = storedMember("old", toBytes("1.5"));
    tooOld.version = 29;  // not a version this reader decodes
    const Bytes archive = buildArchive({storedMember("first", toBytes("one")), damaged, folder, tooOld,
                                        encryptedStoredMember("last", toBytes("secret"), "pw")});
    ArchiveReader reader;
    bool walked = false;
    // The walk goes on past the CRC failure and the unknown method, so all five members are
    // visited and the encrypted last one still decrypts with "pw".
    const std::vector<Visited> all = extractAll(reader, archive, &walked, "pw");
    EXPECT_TRUE(walked);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_TRUE(all[0].bytes == toBytes("one"));
    EXPECT_EQ(all[1].failure, ExtractFailure::crcMismatch);
    EXPECT_TRUE(all[1].bytes.empty());
    EXPECT_TRUE(all[2].directory);
    EXPECT_EQ(all[2].failure, ExtractFailure::none);
    EXPECT_EQ(all[3].failure, ExtractFailure::unknownMethod);
    EXPECT_TRUE(all[4].bytes == toBytes("secret"));
    // After the walk the reader's record holds the last failure, the unknown method, even though
    // the final member succeeded.
    EXPECT_EQ(reader.lastFailure(), ExtractFailure::unknownMethod);
}

TEST(ArchiveSource, SizeLimitRefusesLargerMembers) {
    const Bytes content(1000, 'x');
    const Bytes archive = buildArchive({storedMember("big", content)});
    ArchiveReader reader;
    // A limit one byte under the member's 1000 bytes is refused as out of memory. A limit equal to
    // the size lets it through, so the limit is inclusive.
    reader.setMemberSizeLimit(999);
    EXPECT_EQ(extract(reader, ArchiveSource::memory(archive.data(), archive.size()), "big").failure,
              ExtractFailure::outOfMemory);
    reader.setMemberSizeLimit(1000);
    EXPECT_TRUE(extract(reader, ArchiveSource::memory(archive.data(), archive.size()), "big").bytes == content);
}

// Each reader has its own record: one reader's failure is not another's.
TEST(ArchiveSource, ReadersKeepTheirOwnFailure) {
    const Bytes archive = buildArchive({storedMember("m", toBytes("m"))});
    ArchiveReader a;
    ArchiveReader b;
    // Reader a fails on an absent member. Reader b's later success must not overwrite a's record.
    EXPECT_EQ(extract(a, ArchiveSource::memory(archive.data(), archive.size()), "absent").failure,
              ExtractFailure::memberAbsent);
    EXPECT_EQ(extract(b, ArchiveSource::memory(archive.data(), archive.size()), "m").ok, 1);
    EXPECT_EQ(a.lastFailure(), ExtractFailure::memberAbsent);
    EXPECT_EQ(b.lastFailure(), ExtractFailure::none);
}

// A reader that keeps its keys derives new ones when the password changes.
TEST(ArchiveSource, KeptKeysFollowThePassword) {
    const Bytes archive = buildArchive({encryptedStoredMember("m", toBytes("seventeen bytes!!"), "pw")});
    ArchiveReader reader;
    const ArchiveSource source = ArchiveSource::memory(archive.data(), archive.size());
    // The password alternates wrong and right, so each change must produce new keys. Only "pw"
    // extracts, and the wrong password returns 0 each time.
    for (const char* password : {"wrong", "pw", "wrong", "pw"}) {
        SCOPED_TRACE(password);
        uint8_t* data = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(reader.extractMember(&data, &size, "m", source, password), std::string(password) == "pw" ? 1 : 0);
        // The buffer is freed whether or not the extraction succeeded.
        std::free(data);
    }
}

}  // namespace
