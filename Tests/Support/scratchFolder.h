// A folder of the test process's own for the files its tests write. Checkouts and ctest
// jobs run the same test programs side by side, and fixed names in the shared temporary
// folder made them read or remove each other's files; a folder that no other process can
// have made keeps every name private.
#pragma once

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "Tests/Support/processEnvironment.h"

namespace testsupport {

namespace detail {

// Made under the system's temporary folder on first use; removed with all it holds when the
// process exits normally (a crashed test leaves it behind for a look).
class ScratchFolder {
public:
    ScratchFolder() {
        namespace fs = std::filesystem;
        std::random_device device;
        const auto clock = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        std::mt19937_64 random(device() ^ clock);
        const fs::path base = fs::temp_directory_path();
        for (;;) {  // create_directory answers false for a folder someone else already made
            path_ = base / ("meadow-test-" + std::to_string(processId()) + "-" + std::to_string(random() % 1000000000));
            if (fs::create_directory(path_)) break;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace detail

// This process's scratch folder. Thread-safe; the path stays valid until the process exits.
inline const std::filesystem::path& scratchFolder() {
    static const detail::ScratchFolder folder;
    return folder.path();
}

// `name` inside this process's scratch folder, as a string for C file functions.
inline std::string scratchPath(const std::string& name) { return (scratchFolder() / name).string(); }

}  // namespace testsupport
