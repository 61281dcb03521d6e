// meadow-pack as CMake calls it for the demo's data archive.
#include "Tools/Pack/rarWriter.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Tests/Support/scratchFolder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The packer binary from the build tree. run adds a stderr redirection, so the tool's messages
// never reach the test log.
const std::string kTool = std::string(MEADOW_BINARY_DIR) + "/meadow-pack";

int run(const std::string& arguments) {
    // std::system runs the command through the shell. A child ended by a signal yields -1 rather
    // than an exit code.
    int status = std::system((kTool + " " + arguments + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class CommandLine : public testing::Test {
protected:
    // Each test starts with an empty cli folder holding two small sources, and TearDown deletes it
    // again.
    void SetUp() override {
        folder = testsupport::scratchFolder() / "cli";
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "stem.obj", std::ios::binary) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
        std::ofstream(folder / "paint.raw", std::ios::binary) << std::string(300, '\x7f') << "edge";
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string at(const char* name) const { return (folder / name).string(); }
    fs::path folder;
};

TEST_F(CommandLine, WritesWhatTheLibraryWrites) {
    // The arguments are options, then the archive, then source=stored-name pairs. Stored names may
    // use forward slashes.
    ASSERT_EQ(run("-p wQ4eL8 --solid --audio auto " + at("Data.rar") + " " + at("stem.obj") + "=Scenes/stem.obj " +
                  at("paint.raw") + "=Textures/paint.raw"),
              0);
    const Bytes stem = readAll(folder / "stem.obj"), paint = readAll(folder / "paint.raw");
    rarpack::PackOptions options;
    options.password = "wQ4eL8";
    options.solid = true;
    // The library's output with the same password and solid flag must match byte for byte. This
    // holds only if --audio auto selects the same coding as the default audio field of
    // PackOptions.
    const Bytes expected = rarpack::packArchive({{"Scenes/stem.obj", stem}, {"Textures/paint.raw", paint}}, options);
    EXPECT_EQ(readAll(folder / "Data.rar"), expected);
}

TEST_F(CommandLine, FailsWithoutLeavingAnArchive) {
    // Three ways to fail: a source that cannot be read, an unknown --audio value, and an archive
    // with no members. Each must exit 1 and leave neither Out.rar nor its .part file behind.
    for (const std::string& arguments :
         {at("Out.rar") + " " + at("missing.obj") + "=Scenes/missing.obj",  // unreadable source
          "--audio loud " + at("Out.rar") + " " + at("stem.obj") + "=a",    // bad option value
          at("Out.rar")}) {                                                 // nothing to pack
        EXPECT_EQ(run(arguments), 1) << arguments;
        EXPECT_FALSE(fs::exists(folder / "Out.rar")) << arguments;
        EXPECT_FALSE(fs::exists(folder / "Out.rar.part")) << arguments;
    }
}

}  // namespace
