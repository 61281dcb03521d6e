// meadow-extract on a real archive: the bare listing, extraction to stdout, and failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "Rar/rarFormat.h"
#include "Tests/Tools/Extract/extractToolRun.h"

namespace {

using extracttest::ToolRun;

// The member path contains '&', which a shell would read as an operator, so every test passes it
// through shellQuoted before runExtractTool hands the command line to the shell.
const std::string kArchive =
    std::string(MEADOW_REAL_RAR_DIR) + "/zx-spectrum-instapack/emul/SHAL305/MODULES/PLUG-INS/ESL/Z80&SN09.RAR";

using extracttest::shellQuoted;
// Runs the tool with no extra environment; the arguments are pasted into a shell command as they
// are, so callers quote each path themselves.
ToolRun run(const std::string& arguments) { return extracttest::runExtractTool(arguments); }

class ExtractTool : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kArchive)) GTEST_SKIP() << "no real archives";
    }
};

TEST_F(ExtractTool, ListsEveryMember) {
    // Each bare line is tab-separated. FILEID.DIZ, with method byte 0x30, shows its two size
    // columns equal; the 0x33 members do not.
    const ToolRun r = run("--list --bare " + shellQuoted(kArchive));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "SNA.ADD\t2805\t1523\t0x33\t-\t-\n"
              "Z80.ADD\t3894\t2086\t0x33\t-\t-\n"
              "FILEID.DIZ\t78\t78\t0x30\t-\t-\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(ExtractTool, WritesTheMemberToStdout) {
    // The member is named in lower case and is still found. Stdout carries its raw bytes, which
    // are checked by length and CRC-32.
    const ToolRun r = run(shellQuoted(kArchive) + " z80.add");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out.size(), 3894u);
    EXPECT_EQ(rar::crc32(reinterpret_cast<const uint8_t*>(r.out.data()), r.out.size()), 0x9BBCF57Cu);
}

TEST_F(ExtractTool, FailuresSayWhyOnOneLine) {
    const struct {
        std::string arguments;
        const char* reason;
    } cases[] = {
        {shellQuoted(kArchive) + " NOPE.TXT", "member not found"},
        {shellQuoted(kArchive + ".missing") + " SNA.ADD", "cannot be opened"},
        {shellQuoted(MEADOW_EXTRACT_TOOL) + " SNA.ADD", "not a RAR"},
        {"--list " + shellQuoted(kArchive + ".missing"), "cannot be opened"},
        {"", "usage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun r = run(c.arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // The first newline must be the last byte. An empty stderr would also pass this check,
        // because size() - 1 then wraps to npos, so the reason check above is needed as well.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

}  // namespace
