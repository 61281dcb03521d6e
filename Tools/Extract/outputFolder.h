// The folder meadow-extract writes into. Every path is walked one component at a time
// from the folder's own handle, never following a symbolic link (so a link planted in the
// folder, or made by an earlier member, cannot lead a write outside it), and a file is
// written under a temporary name and renamed into place only once complete: a member that
// fails leaves nothing behind.
//
// POSIX only (openat and friends). Not thread-safe; one folder per extraction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace extract {

struct FileStamp {
    std::time_t modified = 0;  // seconds since the epoch
    bool readOnly = false;     // no write permission for anyone
};

class OutputFolder {
public:
    // Opens the folder at path, making it (and its parents) when missing.
    explicit OutputFolder(const std::string& path);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Empty when the folder is open; otherwise why not.
    const std::string& openError() const { return openError_; }

    // Each returns an empty string on success, otherwise a short reason. `components` are
    // plain names (no separators, no "." or ".."): see safeStoredName.
    std::string writeFile(const std::vector<std::string>& components, const uint8_t* data, size_t size,
                          const FileStamp& stamp);
    std::string makeFolder(const std::vector<std::string>& components);
    std::string stampFolder(const std::vector<std::string>& components, std::time_t modified);

private:
    // The folder holding the last component, made as needed when `create`; -1 on failure
    // with the reason in `error`.
    int openParent(const std::vector<std::string>& components, bool create, std::string& error);

    int root_ = -1;
    unsigned fileMode_ = 0666;  // after the process's umask
    std::string openError_;
};

// A DOS date and time (local time, as stored in archives) as seconds since the epoch.
std::time_t dosTimeToEpoch(uint32_t dosTime);

}  // namespace extract
