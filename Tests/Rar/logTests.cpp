// The debug log is set up once per process, so this test has an executable of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "Rar/rarReader.h"
#include "Tests/Rar/rarTestArchive.h"
#include "Tests/Support/processEnvironment.h"
#include "Tests/Support/scratchFolder.h"

using namespace rartest;

// The log path goes into the environment before this executable's first extraction; the banner,
// the entry line, the header message and the final error are then looked for in the file.
TEST(DebugLog, BannerEntriesAndFailureMessages) {
    const std::string logPath = testsupport::scratchPath("rar-debug-log.txt");
    testsupport::setEnvironment("MEADOW_RAR_LOG", logPath.c_str());
    // One member with a 300-character name, while the wanted name is absent, so the extraction
    // fails and logs why.
    const std::string archive = writeTempFile(buildArchive({storedMember(std::string(300, 'n'), toBytes("x"))}));
    {
        // Destroyed at the end of its block, before the log is read.
        const Extraction absent(archive, "wanted.obj", "pw");
        EXPECT_EQ(absent.ok, 0);
    }
    std::ifstream file(logPath);
    std::stringstream text;
    text << file.rdbuf();
    const std::string log = text.str();
    EXPECT_EQ(
        log.rfind("Debug log of Marten's VODOrezAze\n~^~~~~~~~~~~~~~~~~~~~~~~~~~~~~^~\n(executable compiled on ", 0),
        0u);
    const std::regex entry(
        R"( {1,8}\d{1,8} ms \(line \d+ in rarReader\.cpp\):\n              - Extracting >wanted\.obj< from >)" +
        std::regex_replace(archive, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        R"(< \(password is >pw<\)\.\.\.\n)");
    EXPECT_TRUE(std::regex_search(log, entry)) << log;
    EXPECT_NE(log.find("\n              - file header broken\n"), std::string::npos);
    EXPECT_NE(
        log.find("\n              - Error - couldn't extract >wanted.obj< and allocated 0 Bytes of unused memory!\n"),
        std::string::npos);
    // Deletes the log file from the scratch folder.
    std::remove(logPath.c_str());
}
