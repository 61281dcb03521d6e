// Every member of the real 1990s archives extracts with its recorded size and CRC-32.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Rar/rarFormat.h"
#include "Rar/rarReader.h"

namespace {

// Folder from the build's MEADOW_REAL_RAR_DIR; the fixture skips every test when it is not a
// directory.
const std::string kRealDir = MEADOW_REAL_RAR_DIR;
// Folder prefix shared by several archives, relative to kRealDir.
const std::string kEsl = "zx-spectrum-instapack/emul/SHAL305/MODULES/PLUG-INS/ESL/";
const std::string kZxutil = "zx-spectrum-instapack/emul/SN112ALL/tools/zxutil.rar";

// One expected extraction: the member's unpacked size and CRC-32, and a password that is nullptr
// for members that are not encrypted.
struct RealMember {
    std::string archive;  // relative to the real-archive folder
    const char* name;
    uint32_t size;
    uint32_t crc;
    const char* password = nullptr;
};

// Built once on the first call, after kEsl and kZxutil are set; the last entry is an empty member,
// whose CRC-32 is 0 since the CRC of no bytes is 0.
const std::vector<RealMember>& realMembers() {
    static const std::vector<RealMember> members = {
        {"zx-spectrum-instapack/ZX/MAGAZINE/VOYAGER.RAR", "VOYAGER1.TRD", 655360, 0x11456ABA},
        {"zx-spectrum-instapack/ZX/MUSIC/ST_PRO.RAR", "FILE_ID.DIZ", 75, 0xB84FA45C},
        {"zx-spectrum-instapack/ZX/MUSIC/ST_PRO.RAR", "STP-EDIT.$B", 23057, 0x324D0689},
        {"zx-spectrum-instapack/ZX/MUSIC/ST_PRO.RAR", "STP-HELP.$B", 8465, 0xB9CB26C5},
        {"zx-spectrum-instapack/ZX/MUSIC/ST_PRO.RAR", "AMMY_RMX.$F", 11793, 0x76CE3FD1},
        {"zx-spectrum-instapack/ZX/MUSIC/ST_PRO.RAR", "FORGIVE.$F", 4369, 0xB8208F88},
        {"zx-spectrum-instapack/ZX/MUSIC/ST_PRO.RAR", "YO-MOYO.$F", 4881, 0xBF811B73},
        {"zx-spectrum-instapack/ZX/MUSIC/S_PLAY2D.RAR", "S_PLAY2D.$B", 16913, 0x8D721D4E},
        {"zx-spectrum-instapack/ZX/MUSIC/S_PLAY2D.RAR", "BACKUM.$G", 2833, 0xD136BC67},
        {"zx-spectrum-instapack/ZX/MUSIC/S_PLAY2D.RAR", "BUZZ16_1.$M", 12561, 0x98B918DD},
        {"zx-spectrum-instapack/ZX/MUSIC/S_PLAY2D.RAR", "FL_SH_EI.$M", 7697, 0x5598F925},
        {"zx-spectrum-instapack/ZX/MUSIC/S_PLAY2D.RAR", "KL_F_CUT.$M", 7185, 0x94A395FB},
        {"zx-spectrum-instapack/ZX/MUSIC/S_PLAY2D.RAR", "SPY.$M", 5649, 0x397C3A5C},
        {"zx-spectrum-instapack/ZX/MUSIC/S_PLAY2D.RAR", "VIVID.$M", 7185, 0x3877A840},
        {"zx-spectrum-instapack/ZX/MUSIC/S_PLAY2D.RAR", "NOSTALGY.$Y", 4881, 0xE9228993},
        {"zx-spectrum-instapack/ZX/MUSIC/S_PLAY2D.RAR", "S_PLAY2D.TXT", 2072, 0x33F9FCBD},
        {kEsl + "Z80&SN09.RAR", "SNA.ADD", 2805, 0x86C8BA6B},
        {kEsl + "Z80&SN09.RAR", "Z80.ADD", 3894, 0x9BBCF57C},
        {kEsl + "Z80&SN09.RAR", "FILEID.DIZ", 78, 0x7E4A92DA},
        {kEsl + "Z80&SNA1.RAR", "SNAL.ADD", 2937, 0xE3116E49},
        {kEsl + "Z80&SNA1.RAR", "Z80L.ADD", 4466, 0xE6B35CCF},
        {kEsl + "Z80&SNA1.RAR", "Z80S.ADD", 2960, 0x21E8BFBF},
        {kEsl + "Z80&SNA1.RAR", "FILEID.DIZ", 88, 0xEF8F8C30},
        {kEsl + "Z80&SNA1.RAR", "Z80&SNA.TXT", 2476, 0xFD266A92},
        {kEsl + "Z80&SNA2.RAR", "SNAL.ADD", 3221, 0x14255629},
        {kEsl + "Z80&SNA2.RAR", "TAPL.ADD", 2505, 0xDE01BF83},
        {kEsl + "Z80&SNA2.RAR", "Z80L.ADD", 4554, 0x49AB331D},
        {kEsl + "Z80&SNA2.RAR", "Z80S.ADD", 2932, 0x9BB20893},
        {kEsl + "Z80&SNA2.RAR", "Z80SLTL.ADD", 5622, 0x39B33A7E},
        {kEsl + "Z80&SNA2.RAR", "FILEID.DIZ", 101, 0x9E6642C6},
        {kEsl + "Z80&SNA2.RAR", "Z80&SNA.TXT", 3878, 0xE41699B8},
        {kEsl + "Z80&SNA3.RAR", "TAPL.ADD", 2901, 0x5EDF020F},
        {kEsl + "Z80&SNA3.RAR", "UNILOAD.ADD", 7818, 0xF2EDE2C8},
        {kEsl + "Z80&SNA3.RAR", "Z80S.ADD", 2932, 0x9BB20893},
        {kEsl + "Z80&SNA3.RAR", "FILEID.DIZ", 252, 0x258B3FBD},
        {kEsl + "Z80&SNA3.RAR", "Z80&SNA.TXT", 3928, 0xE678F4DE},
        {kEsl + "Z80&SNA4.RAR", "TAPL.ADD", 2901, 0x5EDF020F},
        {kEsl + "Z80&SNA4.RAR", "UNILOAD.ADD", 7818, 0xA81177E9},
        {kEsl + "Z80&SNA4.RAR", "Z80S.ADD", 2932, 0x9BB20893},
        {kEsl + "Z80&SNA4.RAR", "FILEID.DIZ", 252, 0x258B3FBD},
        {kEsl + "Z80&SNA4.RAR", "Z80&SNA.TXT", 3997, 0xC3D5671A},
        {kZxutil, "zxform.txt", 2101, 0xC6FCFD52},
        {kZxutil, "zxform.asm", 6155, 0x3B7D42D2},
        {kZxutil, "zxcat.pas", 2995, 0x6222142D},
        {kZxutil, "zxtrdr.pas", 2886, 0x51733B68},
        {kZxutil, "zxtrdw.pas", 3797, 0x7A8FBAF3},
        {kZxutil, "zxcat.exe", 4928, 0x862F392C},
        {kZxutil, "zxtrdr.exe", 4960, 0x53637953},
        {kZxutil, "zxtrdw.exe", 5600, 0x61B09616},
        {kZxutil, "zxform.com", 1028, 0x059B0BBC},
        {"zx-spectrum-instapack/carved/EMAGE_TRD_off594688.rar", "GAMECLUB.LST", 8517, 0x242804CC},
        {"john-samples/RAR/dosrar.rar", "TEST_F~1.TXT", 17603, 0x6C09A843, "test"},
        {"corkami-pocs/rar/small4.rar", "n", 0, 0},
    };
    return members;
}

class RealArchives : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body and reports it skipped rather than failed.
        if (!std::filesystem::is_directory(kRealDir)) GTEST_SKIP() << "no real archives at " << kRealDir;
    }
};

// Owns the buffer of one extractArchiveMember call and frees it on destruction; unlike Extraction
// it takes the member name as a C string.
struct Extracted {
    int ok = 0;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    Extracted(const std::string& archive, const char* member, const char* password) {
        ok = extractArchiveMember(&data, &size, member, archive.c_str(), password);
    }
    ~Extracted() { std::free(data); }
    // Copies size bytes from data; with data null the size must be 0.
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data, data + size); }
};

// Every listed member is extracted by name with its password; the first failure ends the test
// through ASSERT, so later members are not tried.
TEST_F(RealArchives, EveryMemberExtractsWithItsCrc) {
    for (const RealMember& m : realMembers()) {
        SCOPED_TRACE(m.archive + " : " + m.name);
        const Extracted e(kRealDir + "/" + m.archive, m.name, m.password);
        // On failure the message carries the reader's last failure in words.
        ASSERT_EQ(e.ok, 1) << describeExtractFailure(lastExtractFailure());
        ASSERT_NE(e.data, nullptr);
        EXPECT_EQ(e.size, m.size);
        // Size and CRC-32 of the output must both match; the empty member gives size 0 and CRC 0.
        EXPECT_EQ(rar::crc32(e.data, e.size), m.crc);
    }
}

// Three members compared byte for byte with copies kept under expected-members.
TEST_F(RealArchives, KnownMembersMatchByteForByte) {
    const std::string expected = kRealDir + "/zx-spectrum-instapack/expected-members/emul/";
    const struct {
        std::string archive;
        const char* member;
        std::string expectedFile;
    } cases[] = {
        {kEsl + "Z80&SNA2.RAR", "TAPL.ADD", expected + "SHAL305/MODULES/TAPL.ADD"},
        {kEsl + "Z80&SNA2.RAR", "Z80L.ADD", expected + "SHAL305/MODULES/Z80L.ADD"},
        {kZxutil, "zxform.com", expected + "SN112ALL/tools/zxform.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        // Opened in binary so the bytes are compared unchanged.
        std::ifstream file(c.expectedFile, std::ios::binary);
        ASSERT_TRUE(file) << c.expectedFile;
        // The extra parentheses keep this a variable definition rather than a function
        // declaration; the whole file is read as raw bytes.
        const std::vector<uint8_t> want((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const Extracted e(kRealDir + "/" + c.archive, c.member, nullptr);
        ASSERT_EQ(e.ok, 1);
        EXPECT_EQ(e.bytes(), want);
    }
}

TEST_F(RealArchives, EncryptedMemberNeedsTheRightPassword) {
    const std::string dosrar = kRealDir + "/john-samples/RAR/dosrar.rar";
    // A case change, an empty string and an extra character: each must fail with crcMismatch and
    // leave no buffer.
    for (const char* wrong : {"tEst", "", "test1"}) {
        SCOPED_TRACE(wrong);
        const Extracted e(dosrar, "TEST_F~1.TXT", wrong);
        EXPECT_EQ(e.ok, 0);
        EXPECT_EQ(e.data, nullptr);
        EXPECT_EQ(e.size, 0u);
        EXPECT_EQ(lastExtractFailure(), ExtractFailure::crcMismatch);
    }
}

// Lists one archive's headers through a callback; the captureless lambda converts to a function
// pointer, and the Sink pointer travels as the void* context.
TEST_F(RealArchives, ListingShowsEveryHeader) {
    std::vector<ArchiveMemberInfo> seen;
    std::vector<std::string> names;
    struct Sink {
        std::vector<ArchiveMemberInfo>* infos;
        std::vector<std::string>* names;
    } sink{&seen, &names};
    ASSERT_TRUE(listArchiveMembers((kRealDir + "/" + kEsl + "Z80&SN09.RAR").c_str(),
                                   [](const ArchiveMemberInfo& m, void* context) {
                                       auto* s = static_cast<Sink*>(context);
                                       s->infos->push_back(m);
                                       s->names->push_back(m.name);
                                   },
                                   &sink));
    // Names come in archive order, and the ASSERT guards the indexing below.
    ASSERT_EQ(names, (std::vector<std::string>{"SNA.ADD", "Z80.ADD", "FILEID.DIZ"}));
    // Method 0x33 for the compressed first member and 0x30 for the stored third, the values Member
    // uses for compressed and stored.
    EXPECT_EQ(seen[0].method, 0x33);
    EXPECT_EQ(seen[2].method, 0x30);
    EXPECT_EQ(seen[1].unpackedSize, 3894u);
    // The second member packs 3894 bytes into 2086.
    EXPECT_EQ(seen[1].packedSize, 2086u);
    // This member does not continue the decoder state of the members before it.
    EXPECT_FALSE(seen[1].solid);
}

}  // namespace
