// meadow-extract on a real archive: listing, extraction to stdout, and failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "Rar/rarFormat.h"

namespace {

const std::string kArchive = std::string(MEADOW_REAL_RAR_DIR) + "/zx-spectrum-instapack/emul/SHAL305/MODULES/PLUG-INS/ESL/Z80&SN09.RAR";

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& s) { return "'" + s + "'"; }

ToolRun run(const std::string& arguments) {
    const std::string errPath = ::testing::TempDir() + "meadow_extract_err_" + std::to_string(::getpid());
    const std::string command = quoted(MEADOW_EXTRACT_TOOL) + " " + arguments + " 2>" + quoted(errPath);
    ToolRun r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int raw = ::pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (FILE* err = std::fopen(errPath.c_str(), "r")) {
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, err)) > 0;) r.err.append(buffer, n);
        std::fclose(err);
    }
    std::remove(errPath.c_str());
    return r;
}

class ExtractTool : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kArchive)) GTEST_SKIP() << "no real archives";
    }
};

TEST_F(ExtractTool, ListsEveryMember) {
    const ToolRun r = run("--list " + quoted(kArchive));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "SNA.ADD\t2805\t1523\t0x33\t-\t-\n"
              "Z80.ADD\t3894\t2086\t0x33\t-\t-\n"
              "FILEID.DIZ\t78\t78\t0x30\t-\t-\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(ExtractTool, WritesTheMemberToStdout) {
    const ToolRun r = run(quoted(kArchive) + " z80.add");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out.size(), 3894u);
    EXPECT_EQ(rar::crc32(reinterpret_cast<const uint8_t*>(r.out.data()), r.out.size()), 0x9BBCF57Cu);
}

TEST_F(ExtractTool, FailuresSayWhyOnOneLine) {
    const struct {
        std::string arguments;
        const char* reason;
    } cases[] = {
        {quoted(kArchive) + " NOPE.TXT", "member not found"},
        {quoted(kArchive + ".missing") + " SNA.ADD", "cannot be opened"},
        {quoted(MEADOW_EXTRACT_TOOL) + " SNA.ADD", "not a RAR"},
        {"--list " + quoted(kArchive + ".missing"), "cannot be opened"},
        {"", "usage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun r = run(c.arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

}  // namespace
