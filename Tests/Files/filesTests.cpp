// Virtual paths and the two file-operation sets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Files/Files.h"
#include "Tests/Rar/rarTestArchive.h"

using namespace rartest;

namespace {

// Payload for every member and plain file here; a full extraction must report its size, and its
// first five bytes read "grey " and its last five "bytes".
const Bytes kPaint = toBytes("grey paint, 128 by 128, give or take a few bytes");

// An archive file named *.rar in the temp folder holding the given members.
std::string archiveWith(const std::vector<Member>& members) { return writeTempFile(buildArchive(members), ".rar"); }

// A path opens only when ".rar" comes directly before "://", and a missing member still yields a
// handle, though an empty one. Member names match regardless of letter case and of / versus \, so
// "Textures/paint.raw" finds the stored "TEXTURES\PAINT.RAW".
TEST(VirtualPaths, SplitAtTheSchemeAndMatchMembers) {
    const std::string archive = archiveWith({storedMember("TEXTURES\\PAINT.RAW", kPaint),
                                             encryptedStoredMember("Scenes\\stem.obj", kPaint, kDataArchivePassword)});
    const struct {
        std::string path;
        bool opens;     // a handle at all
        bool extracts;  // with the member's bytes
    } cases[] = {
        {archive + "://Textures/paint.raw", true, true},
        {archive + "://textures\\PAINT.raw", true, true},
        {archive + "://Scenes/stem.obj", true, true},  // encrypted with the data archive's password
        {archive + "://Scenes/absent.obj", true, false},
        {archive.substr(0, archive.size() - 4) + ".zip://Textures/paint.raw", false, false},
        {archive + "/Textures/paint.raw", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ArchiveStream* stream = openArchiveStream(c.path.c_str(), ArchivePlaces{});
        // ASSERT ends the test on a mismatch, so a null handle is never dereferenced below.
        ASSERT_EQ(stream != nullptr, c.opens);
        if (!stream) continue;
        EXPECT_EQ(stream->position, 0);
        if (c.extracts) {
            ASSERT_EQ(stream->size, int32_t(kPaint.size()));
            EXPECT_EQ(std::memcmp(stream->data, kPaint.data(), kPaint.size()), 0);
        } else {
            // A handle that opened but extracted nothing is an empty stream: it has no buffer, and
            // a read of up to 16384 bytes returns 0 without moving the position.
            EXPECT_EQ(stream->size, 0);
            EXPECT_EQ(stream->data, nullptr);
            char buffer[16384];
            EXPECT_EQ(readArchiveStream(buffer, sizeof buffer, stream), 0);
            EXPECT_EQ(tellArchiveStream(stream), 0);
        }
        // Empty handles are closed too.
        closeArchiveStream(stream);
    }
}

// Each open extracts into its own buffer, so flipping every bit of a's first byte must leave b's
// copy equal to the payload.
TEST(VirtualPaths, EveryOpenExtractsAnew) {
    const std::string path = archiveWith({storedMember("m", kPaint)}) + "://m";
    ArchiveStream* a = openArchiveStream(path.c_str(), ArchivePlaces{});
    ArchiveStream* b = openArchiveStream(path.c_str(), ArchivePlaces{});
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->data, b->data);
    a->data[0] ^= 0xFF;
    EXPECT_EQ(b->data[0], kPaint[0]);
    closeArchiveStream(a);
    closeArchiveStream(b);
    // Closing a null handle is expected to do nothing.
    closeArchiveStream(nullptr);
}

// The show names its archive "Data.rar" whether the file lies in the working folder or in
// the installed data folder; the name then reads the placed file, and only that name.
TEST(VirtualPaths, AnArchivePlacedElsewhereIsReadUnderItsName) {
    // The steps run in order on one ArchivePlaces, so each placement replaces the previous one. A
    // null placement restores the working folder's file, and an empty one places the name at
    // nothing. Every step still gets a handle, which stays empty unless the placed file was read.
    const std::string placed = archiveWith({storedMember("Scenes\\stem.obj", kPaint)});
    const struct {
        const char* what;
        const char* placement;  // the file the name is placed at; null restores the working folder's
        std::string path;
        bool extracts;
    } steps[] = {
        {"not placed: the working folder holds no such archive", nullptr, "Placed.rar://Scenes/stem.obj", false},
        {"placed", placed.c_str(), "Placed.rar://Scenes/stem.obj", true},
        {"another name is not redirected", placed.c_str(), "Other.rar://Scenes/stem.obj", false},
        {"a path that merely ends in the name", placed.c_str(), "x/Placed.rar://Scenes/stem.obj", false},
        {"placed at nothing again", "", "Placed.rar://Scenes/stem.obj", false},
    };
    ArchivePlaces places;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Only the exact name "Placed.rar" before "://" is redirected; "Other.rar" and
        // "x/Placed.rar" are not.
        places.place("Placed.rar", step.placement);
        ArchiveStream* stream = openArchiveStream(step.path.c_str(), places);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->size, step.extracts ? int32_t(kPaint.size()) : 0);
        closeArchiveStream(stream);
    }
}

// Whence 0 counts from the start, 1 from the current position and 2 from the end, and the result
// clamps to 0..size. From 10, seeking -20 gives -10, clamped to 0; from 0, seeking 5 from the end
// gives 105, clamped to 100. A read copies at most size minus position bytes, so 100 from 90
// returns 10, and an unknown whence leaves the position alone.
TEST(ArchiveStreams, ReadSeekTell) {
    uint8_t data[100];
    for (int i = 0; i < 100; ++i) data[i] = uint8_t(i);
    enum Op { read, seek };
    const struct {
        const char* what;
        int32_t start;
        Op op;
        int32_t a;  // read: length; seek: offset
        int32_t whence;
        int32_t result;  // read only
        int32_t position;
    } cases[] = {
        {"read inside", 10, read, 20, 0, 20, 30},
        {"read past the end copies the rest", 90, read, 100, 0, 10, 100},
        {"read at the end", 100, read, 5, 0, 0, 100},
        {"read of nothing", 40, read, 0, 0, 0, 40},
        {"seek from the start", 50, seek, 7, 0, 0, 7},
        {"seek from the current position", 50, seek, -4, 1, 0, 46},
        {"seek back from the end", 100, seek, -4, 1, 0, 96},
        {"seek past the end clamps", 0, seek, 5, 2, 0, 100},
        {"seek before the start clamps", 10, seek, -20, 1, 0, 0},
        {"unknown whence", 33, seek, 5, 7, 0, 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveStream stream{100, c.start, data};
        if (c.op == read) {
            uint8_t out[128] = {};
            EXPECT_EQ(readArchiveStream(out, c.a, &stream), c.result);
            if (c.result > 0) {
                // Since data[i] equals i, a copy from the wrong offset would fail this comparison.
                EXPECT_EQ(std::memcmp(out, data + c.start, size_t(c.result)), 0);
            }
        } else {
            seekArchiveStream(&stream, c.a, c.whence);
        }
        EXPECT_EQ(tellArchiveStream(&stream), c.position);
    }
    uint8_t out[4];
    // A null stream reads as -1, unlike an empty one, which reads 0.
    EXPECT_EQ(readArchiveStream(out, 4, nullptr), -1);
}

// Both sets share the shape open(path, context), read(buffer, length, handle), seek(handle,
// offset, whence), tell and close, so one walk covers them. Reading 5 leaves the position at 5,
// seeking 3 from there gives 8, seeking -5 from the end leaves five bytes, and a read of 100
// returns just those.
TEST(FileOpsSets, ArchiveAndPlainSetsBehaveAlike) {
    const std::string archive = archiveWith({storedMember("Sounds\\laubwald.xm", kPaint)});
    const std::string plain = writeTempFile(kPaint, ".xm");
    const ArchivePlaces workingFolder;
    const FileOps archiveOps = archiveFileOps(workingFolder);
    const struct {
        const char* what;
        const FileOps* ops;
        std::string path;
    } sets[] = {
        {"archive", &archiveOps, archive + "://Sounds/laubwald.xm"},
        {"plain", &plainFileOps, plain},
    };
    for (const auto& s : sets) {
        SCOPED_TRACE(s.what);
        void* handle = s.ops->open(s.path.c_str(), s.ops->context);
        ASSERT_NE(handle, nullptr);
        // Six zeroed bytes, so the five that are read stay terminated for EXPECT_STREQ.
        char head[6] = {};
        EXPECT_EQ(s.ops->read(head, 5, handle), 5);
        EXPECT_STREQ(head, "grey ");
        s.ops->seek(handle, 3, 1);
        EXPECT_EQ(s.ops->tell(handle), 8);
        s.ops->seek(handle, -5, 2);
        char tail[6] = {};
        EXPECT_EQ(s.ops->read(tail, 100, handle), 5);
        // Pointer arithmetic on the literal: " bytes" + 1 is "bytes".
        EXPECT_STREQ(tail, " bytes" + 1);
        s.ops->close(handle);
    }
    // The plain set returns null for a file that is not there.
    EXPECT_EQ(plainFileOps.open((plain + ".missing").c_str(), plainFileOps.context), nullptr);
}

TEST(FindSubstring, IndexOrMinusOne) {
    // Index of the first match: "://" starts at 8, right after "Data.rar", and the result is -1
    // when it is absent.
    EXPECT_EQ(findSubstring("Data.rar://Scenes/stem.obj", "://"), 8);
    EXPECT_EQ(findSubstring("Data.rar://x", ".rar://"), 4);
    EXPECT_EQ(findSubstring("Data.zip://x", ".rar://"), -1);
}

}  // namespace
