// The archive walk: name matching, stored and encrypted members, and damaged headers.
#include <gtest/gtest.h>

#include <functional>

#include "Rar/rarReader.h"
#include "Tests/Rar/rarTestArchive.h"
#include "Tests/Support/scratchFolder.h"

using namespace rartest;

namespace {

// Shared member content, 44 bytes long: not a multiple of 16, so an encrypted copy of it is padded
// to 48 bytes, three cipher blocks.
const Bytes kPaint = toBytes("128 x 128 bytes of luminance, or so they say");

// Each case puts a decoy member "other" ahead of the stored name, so a hit needs the walk to pass
// one whole member first; the cases hold that letter case and the choice of '\\', '/' or '_' as
// separator do not matter, while a missing or extra trailing character does.
TEST(ArchiveWalk, NamesMatchWithoutCaseOrSeparator) {
    const struct {
        const char* stored;
        const char* wanted;
        bool match;
    } cases[] = {
        {"TEXTURES\\PAINT.RAW", "Textures/paint.raw", true}, {"Scenes\\stem.obj", "Scenes_stem.obj", true},
        {"Scenes/stem.obj", "scenes\\STEM.OBJ", true},       {"Scenes\\stem.obj", "Scenes/stem.ob", false},
        {"Scenes\\stem.obj", "Scenes/stem.obj ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " vs " + c.wanted);
        // A fresh archive file is written for every case; writeTempFile's counter gives each its
        // own name.
        const std::string path =
            writeTempFile(buildArchive({storedMember("other", toBytes("x")), storedMember(c.stored, kPaint)}));
        const Extraction e(path, c.wanted);
        // ok is the int extractArchiveMember returned, compared with exactly 1 or 0, so any other
        // nonzero value fails the case.
        EXPECT_EQ(e.ok, c.match ? 1 : 0);
        if (c.match)
            EXPECT_TRUE(e.bytes() == kPaint);
        else
            EXPECT_EQ(lastExtractFailure(), ExtractFailure::memberAbsent);
    }
}

// The member under test always follows an encrypted member keyed with "other" and is looked up as
// "s"; success is judged by size and CRC-32 against the values its Member recorded.
TEST(ArchiveWalk, StoredAndEncryptedMembers) {
    // Padded to (17 + 15) / 16 * 16 = 32 bytes, so the last block carries 15 zero bytes beyond the
    // content.
    const Bytes odd = toBytes("seventeen bytes!!");  // not a whole number of cipher blocks
    const struct {
        const char* what;
        Member member;
        const char* password;
        bool ok;
    } cases[] = {
        {"stored", storedMember("s", kPaint), nullptr, true},
        {"empty stored", storedMember("s", {}), nullptr, true},
        {"encrypted, partial last block", encryptedStoredMember("s", odd, "wQ4eL8"), "wQ4eL8", true},
        {"encrypted, 17-character password", encryptedStoredMember("s", kPaint, "seventeen-letters"),
         "seventeen-letters", true},
        {"encrypted, wrong password", encryptedStoredMember("s", odd, "wQ4eL8"), "wQ4eL9", false},
        {"encrypted, no password", encryptedStoredMember("s", odd, "wQ4eL8"), nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A member before it, encrypted too, must not leave its keys behind.
        const std::string path =
            writeTempFile(buildArchive({encryptedStoredMember("first", kPaint, "other"), c.member}));
        const Extraction e(path, "s", c.password);
        // ASSERT ends the whole test at the first case with the wrong outcome, since the checks
        // below assume it.
        ASSERT_EQ(e.ok, c.ok ? 1 : 0);
        if (c.ok) {
            // Compared with unpackedSize, not the packed length: the 17-byte cases store 32 packed
            // bytes but must yield 17.
            EXPECT_EQ(e.size, c.member.unpackedSize);
            EXPECT_EQ(crcOf(e.bytes()), c.member.fileCrc);
        } else {
            // A wrong or absent password is not caught before decoding here; the expected report
            // is the CRC failure of the decrypted bytes.
            EXPECT_EQ(lastExtractFailure(), ExtractFailure::crcMismatch);
        }
    }
}

// Main header flags 0x0008 make the archive solid; "two" must still come out right after a stored
// member that precedes it in the same walk.
TEST(ArchiveWalk, SolidArchiveSkipsStoredMembersBeforeTheWanted) {
    LzStreamBuilder s;
    // Only literals, so the expected content is these bytes exactly; the builder's default
    // constructor has already written the table definition.
    for (uint8_t c : toBytes("compressed after stored")) s.literal(c);
    const std::string path = writeTempFile(
        buildArchive({storedMember("one", kPaint), compressedMember("two", s.finish(), s.content())}, 0x0008));
    const Extraction e(path, "two");
    ASSERT_EQ(e.ok, 1);
    EXPECT_TRUE(e.bytes() == s.content());
}

// Offsets in an archive of one stored member: marker 0, main header 7, file header 20.
constexpr size_t kFileHeader = 20;

// Truncates to the first size bytes; size must not exceed b.size().
void cutTo(Bytes& b, size_t size) { b.erase(b.begin() + long(size), b.end()); }
// Little-endian write over existing bytes, used to corrupt header fields in place; at + 1 must lie
// inside b.
void put16At(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Low 16 bits first, so the 32-bit field stays little-endian like the headers buildArchive writes.
void put32At(Bytes& b, size_t at, uint32_t v) {
    put16At(b, at, uint16_t(v));
    put16At(b, at + 2, uint16_t(v >> 16));
}

// Every case damages its own copy of one archive whose only file header sits at 20, with HEAD_SIZE
// at +5, PACK_SIZE at +7, UNP_SIZE at +11 and UNP_VER at +24 as buildArchive lays them out;
// HEAD_CRC is never recomputed, and the none case shows a stale header CRC alone does not stop
// extraction.
TEST(ArchiveWalk, DamagedArchivesFailCleanly) {
    const Bytes good = buildArchive({storedMember("m", kPaint)});
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        ExtractFailure failure;  // none: the member still extracts
    } cases[] = {
        {"empty file", [](Bytes& b) { b.clear(); }, ExtractFailure::notRarArchive},
        {"cut in the marker", [](Bytes& b) { cutTo(b, 5); }, ExtractFailure::notRarArchive},
        {"cut in the main header", [](Bytes& b) { cutTo(b, 15); }, ExtractFailure::notRarArchive},
        {"cut before the file header", [](Bytes& b) { cutTo(b, kFileHeader); }, ExtractFailure::memberAbsent},
        {"cut in the file header", [](Bytes& b) { cutTo(b, kFileHeader + 20); }, ExtractFailure::memberAbsent},
        {"cut in the data", [](Bytes& b) { cutTo(b, b.size() - 3); }, ExtractFailure::crcMismatch},
        {"old-format marker", [](Bytes& b) { b[1] = 0x45, b[2] = 0x7E, b[3] = 0x5E; }, ExtractFailure::notRarArchive},
        {"unknown marker", [](Bytes& b) { b[0] = 'M', b[1] = 'Z'; }, ExtractFailure::notRarArchive},
        {"HEAD_SIZE below 7", [](Bytes& b) { put16At(b, kFileHeader + 5, 6); }, ExtractFailure::memberAbsent},
        {"HEAD_SIZE huge", [](Bytes& b) { put16At(b, kFileHeader + 5, 0xFFFF); }, ExtractFailure::crcMismatch},
        // The stored data is all there: a PACK_SIZE claiming more does no harm.
        {"PACK_SIZE beyond the file", [](Bytes& b) { put32At(b, kFileHeader + 7, 0x7FFFFFF0); }, ExtractFailure::none},
        {"PACK_SIZE beyond the file, data cut",
         [](Bytes& b) { put32At(b, kFileHeader + 7, 0xFFFFFFF0), cutTo(b, b.size() - 1); },
         ExtractFailure::crcMismatch},
        {"UNP_SIZE of gigabytes", [](Bytes& b) { put32At(b, kFileHeader + 11, 0xFFFFFFF0); },
         ExtractFailure::outOfMemory},
        {"UNP_VER 2.9", [](Bytes& b) { b[kFileHeader + 24] = 29; }, ExtractFailure::unknownMethod},
        {"sub-block", [](Bytes& b) { b[kFileHeader + 2] = 0x77; }, ExtractFailure::subBlock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy per case, so one case's damage never carries into the next.
        Bytes bytes = good;
        c.damage(bytes);
        const Extraction e(writeTempFile(bytes), "m");
        // Checked for every case, including none, so a success must also leave the last failure at
        // none.
        EXPECT_EQ(lastExtractFailure(), c.failure);
        // Only the oversized PACK_SIZE case extracts; all 44 data bytes are still present behind
        // its header.
        if (c.failure == ExtractFailure::none) {
            EXPECT_TRUE(e.bytes() == kPaint);
            continue;
        }
        // Every failing case must leave no buffer and a zero size, whatever stage failed.
        EXPECT_EQ(e.ok, 0);
        EXPECT_EQ(e.data, nullptr);
        EXPECT_EQ(e.size, 0u);
    }
    // A path that was never written must be told apart from an empty file, which gives
    // notRarArchive above.
    const Extraction missing(testsupport::scratchPath("no-such-archive.rar"), "m");
    EXPECT_EQ(lastExtractFailure(), ExtractFailure::archiveMissing);
}

// Built with the alternative 7-byte marker, and looked up as "M" against the stored "m".
TEST(ArchiveWalk, OtherBlocksAreSkippedAndMartenMarksAnArchive) {
    Bytes withBlocks = buildArchive({storedMember("m", kPaint)}, 0, true);
    // An authenticity-like block (skipped by HEAD_SIZE) and a block with added data
    // (skipped by HEAD_SIZE + PACK_SIZE) before the member.
    const Bytes av = {0, 0, 0x76, 0x00, 0x40, 10, 0, 1, 2, 3};
    // av is 10 bytes and recovery 15; both go in at offset 20 with av inserted second, so av comes
    // first, then recovery, and the file header moves from 20 to 45.
    const Bytes recovery = {0, 0, 0x78, 0x00, 0x80, 11, 0, 4, 0, 0, 0, 'R', 'a', 'r', '!'};
    withBlocks.insert(withBlocks.begin() + long(kFileHeader), recovery.begin(), recovery.end());
    withBlocks.insert(withBlocks.begin() + long(kFileHeader), av.begin(), av.end());
    // The walk must step over both blocks to reach the file header at 45.
    const Extraction e(writeTempFile(withBlocks), "M");
    ASSERT_EQ(e.ok, 1) << describeExtractFailure(lastExtractFailure());
    EXPECT_TRUE(e.bytes() == kPaint);
}

// The first member's HEAD_SIZE is 32 + 300 = 332; "after" is found only if the walk skips that
// full header rather than a cut copy of the name.
TEST(ArchiveWalk, LongStoredNameIsCutAndStillWalked) {
    const std::string longName(300, 'n');
    const std::string path =
        writeTempFile(buildArchive({storedMember(longName, kPaint), storedMember("after", kPaint)}));
    const Extraction cut(path, longName.substr(0, 255));
    // The first 255 characters of the name do not select the 300-character member.
    EXPECT_EQ(cut.ok, 0);
    const Extraction after(path, "after");
    EXPECT_EQ(after.ok, 1);
}

}  // namespace
