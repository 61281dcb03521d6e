// The output folder over POSIX: every component opened without following links, each file
// written under a temporary name and renamed into place.
#include "outputFolder.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace extract {
namespace {

// With O_NOFOLLOW a symbolic link fails as ELOOP, and with O_DIRECTORY a plain file fails as
// ENOTDIR, so both get one wording that names the component.
std::string reasonOf(int error, const std::string& name) {
    if (error == ELOOP || error == ENOTDIR) return "\"" + name + "\" on disk is not a folder (or is a symbolic link)";
    return "\"" + name + "\": " + std::strerror(error);
}

// Makes each prefix in turn, so "a/b/c" tries "a", then "a/b", then "a/b/c". A slash at index 0 is
// skipped so no empty name is tried. EEXIST passes whatever the entry is, so a non-folder there
// fails later, at open.
bool makeFolders(const std::string& path) {
    std::string sofar;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            sofar = path.substr(0, i);
            if (::mkdir(sofar.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

int openFolderAt(int parent, const std::string& name) {
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

// Seconds are stored in two-second units, so a low field of 29 gives 58. tm_year counts from 1900
// and the DOS year field from 80 years later, hence the + 80. tm_isdst -1 lets mktime choose
// daylight saving, and a time mktime cannot represent becomes 0.
std::time_t dosTimeToEpoch(uint32_t dosTime) {
    std::tm t{};
    t.tm_year = int((dosTime >> 25) & 0x7F) + 80;
    t.tm_mon = int((dosTime >> 21) & 0x0F) - 1;
    t.tm_mday = int((dosTime >> 16) & 0x1F);
    t.tm_hour = int((dosTime >> 11) & 0x1F);
    t.tm_min = int((dosTime >> 5) & 0x3F);
    t.tm_sec = int(dosTime & 0x1F) * 2;
    t.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&t);
    return seconds == std::time_t(-1) ? 0 : seconds;
}

// umask can only be read by setting it, so it is set and restored at once. fchmod ignores the
// umask, so the final mode is masked here: a umask of 022 gives 0644, or 0444 when the file is
// read-only.
OutputFolder::OutputFolder(const std::string& path) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    fileMode_ = 0666 & ~unsigned(mask);
    if (!makeFolders(path)) {
        openError_ = "cannot make the folder: " + std::string(std::strerror(errno));
        return;
    }
    root_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ < 0) openError_ = std::strerror(errno);
}

OutputFolder::~OutputFolder() {
    if (root_ >= 0) ::close(root_);
}

int OutputFolder::openParent(const std::vector<std::string>& components, bool create, std::string& error) {
    assert(!components.empty() && root_ >= 0);
    // A duplicate, so closing each step's handle never closes root_. The caller closes the handle
    // returned, which for a single component is this duplicate.
    int folder = ::dup(root_);
    for (size_t i = 0; i + 1 < components.size() && folder >= 0; ++i) {
        const std::string& name = components[i];
        int next = openFolderAt(folder, name);
        // EEXIST covers a name made since the failed open, and the reopen still refuses a link or
        // a file.
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(folder, name.c_str(), 0777) == 0 || errno == EEXIST) next = openFolderAt(folder, name);
        }
        const int openErrno = errno;
        ::close(folder);
        folder = next;
        if (folder < 0) error = reasonOf(openErrno, name);
    }
    return folder;
}

std::string OutputFolder::writeFile(const std::vector<std::string>& components, const uint8_t* data, size_t size,
                                    const FileStamp& stamp) {
    std::string error;
    const int parent = openParent(components, true, error);
    if (parent < 0) return error;
    const std::string partial = ".meadow-extract-" + std::to_string(::getpid()) + ".partial";
    // O_EXCL with O_NOFOLLOW never opens an existing entry or link of this name, and one already
    // there fails the member. Mode 0600 keeps the file private until fchmod sets the final mode.
    const int fd = ::openat(parent, partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = reasonOf(errno, partial);
        ::close(parent);
        return error;
    }
    bool ok = writeAll(fd, data, size);
    if (!ok) error = std::string("cannot write: ") + std::strerror(errno);
    const timespec times[2] = {{stamp.modified, 0}, {stamp.modified, 0}};
    if (ok && ::futimens(fd, times) != 0)
        ok = false, error = std::string("cannot set the time: ") + std::strerror(errno);
    const unsigned mode = stamp.readOnly ? fileMode_ & 0444u : fileMode_;
    if (ok && ::fchmod(fd, mode) != 0) ok = false, error = std::string("cannot set the mode: ") + std::strerror(errno);
    // close is checked as well, since a write error can first surface there.
    if (::close(fd) != 0 && ok) ok = false, error = std::string("cannot write: ") + std::strerror(errno);
    // rename replaces a file or a symbolic link of that name itself, never what a link
    // points to, and refuses to replace a folder.
    if (ok && ::renameat(parent, partial.c_str(), parent, components.back().c_str()) != 0) {
        ok = false;
        error = reasonOf(errno, components.back());
    }
    if (!ok) ::unlinkat(parent, partial.c_str(), 0);
    ::close(parent);
    return error;
}

std::string OutputFolder::makeFolder(const std::vector<std::string>& components) {
    std::string error;
    const int parent = openParent(components, true, error);
    if (parent < 0) return error;
    const std::string& name = components.back();
    // EEXIST also covers a file or link of this name, so the name is reopened without following
    // links to prove it is a folder.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) error = reasonOf(errno, name);
    if (error.empty()) {
        const int folder = openFolderAt(parent, name);
        if (folder < 0)
            error = reasonOf(errno, name);
        else
            ::close(folder);
    }
    ::close(parent);
    return error;
}

std::string OutputFolder::stampFolder(const std::vector<std::string>& components, std::time_t modified) {
    std::string error;
    const int parent = openParent(components, false, error);
    if (parent < 0) return error;
    const int folder = openFolderAt(parent, components.back());
    if (folder < 0) error = reasonOf(errno, components.back());
    // Creating or renaming entries changes a folder's modification time, so this stamp lasts only
    // once the folder's members are written.
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    if (folder >= 0 && ::futimens(folder, times) != 0)
        error = std::string("cannot set the time: ") + std::strerror(errno);
    if (folder >= 0) ::close(folder);
    ::close(parent);
    return error;
}

}  // namespace extract
