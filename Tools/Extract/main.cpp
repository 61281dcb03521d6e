// meadow-extract: reads RAR 2.x archives with meadow's own reader. See usageText below.
// Exit status 0 when everything asked for succeeded, 1 otherwise; every failure has one
// line on standard error.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "Rar/rarReader.h"
#include "outputFolder.h"
#include "storedName.h"

namespace {

// Printed whole to standard output by --help. main checks --help before the parse result, but
// parse stops at the first argument it rejects, so --help placed after a rejected argument still
// gets the short usage line.
const char* const usageText =
    "usage:\n"
    "  meadow-extract -x ARCHIVE [DIR] [-p [PASSWORD]]   extract every member into DIR (default: .)\n"
    "  meadow-extract -t ARCHIVE [-p [PASSWORD]]         test every member (decode and CRC), write nothing\n"
    "  meadow-extract --list [--bare] ARCHIVE            list the members; --bare: tab-separated columns\n"
    "                                                    name, unpacked, packed, method, solid|-, encrypted|-\n"
    "  meadow-extract ARCHIVE MEMBER [PASSWORD]          write one member to standard output\n"
    "options:\n"
    "  -p PASSWORD     the password of encrypted members; -p as the last argument asks for it\n"
    "                  on the terminal without echo. Without -p, MEADOW_PASSWORD is used.\n"
    "  --password=PASSWORD  the same, for passwords that start with \"-\"\n"
    "  --quiet, -q     no progress, no per-member OK lines, no summary (failures still shown)\n"
    "  --help, -h      this text\n"
    "  --version       the version of meadow this tool belongs to\n"
    "Stored names never lead outside DIR: drives and leading separators are dropped, \"..\"\n"
    "is refused, \"\\\" separates folders like \"/\", and symbolic links on disk are not followed.\n";

// Returns 1 so that main can return it directly as the exit status.
int usage() {
    std::fputs("meadow-extract: usage: -x ARCHIVE [DIR] | -t ARCHIVE | --list ARCHIVE | ARCHIVE MEMBER (--help)\n",
               stderr);
    return 1;
}

// Filled by parse. mode stays none until -x, -t or --list appears; parse turns none into member
// when there are two or three positionals.
struct Options {
    enum class Mode { none, member, extractAll, test, list } mode = Mode::none;
    bool bare = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    // Set when -p was the last argument; resolvePassword then asks on the terminal.
    bool askPassword = false;
    // Says whether password holds a value at all, so an empty password given with --password=
    // still differs from no password in passwordOrNull.
    bool hasPassword = false;
    std::string password;
    std::vector<std::string> positional;
};

// Fails on a second mode flag (even the same flag repeated), on an unknown option, or on the wrong
// count of positionals for the mode. A lone "-" is taken as a positional, because only arguments
// longer than one character that start with "-" are options.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-x" || a == "-t" || a == "--list") {
            const Options::Mode mode = a == "-x" ? Options::Mode::extractAll
                : a == "-t"                      ? Options::Mode::test
                                                 : Options::Mode::list;
            if (o.mode != Options::Mode::none) return false;
            o.mode = mode;
        } else if (a == "--bare") {
            o.bare = true;
        } else if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "-p") {
            // -p takes the next argument verbatim, whatever it looks like; it asks on the terminal
            // only when nothing follows it.
            if (i + 1 < argc) {
                o.password = argv[++i];
                o.hasPassword = true;
            } else {
                o.askPassword = true;
            }
        } else if (a.rfind("--password=", 0) == 0) {
            // 11 is the length of "--password=", so everything after the "=" is the password,
            // possibly empty.
            o.password = a.substr(11);
            o.hasPassword = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return false;
        } else {
            o.positional.push_back(a);
        }
    }
    const size_t n = o.positional.size();
    switch (o.mode) {
    case Options::Mode::none:
        // For "ARCHIVE MEMBER secret" the third positional becomes the password, unless -p or
        // --password already gave one, which then wins.
        if (n == 3 && !o.hasPassword) o.password = o.positional[2], o.hasPassword = true;
        o.mode = Options::Mode::member;
        return n == 2 || n == 3;
    case Options::Mode::extractAll: return n == 1 || n == 2;
    case Options::Mode::test: return n == 1;
    case Options::Mode::list: return n == 1;
    // mode is never member at this point, since only this switch sets it, so this case falls
    // through to failure.
    case Options::Mode::member: break;
    }
    return false;
}

// Reads a line from the terminal with echo off. False when there is no terminal.
bool askForPassword(std::string& password) {
    // Opens the controlling terminal itself, so the prompt and the typed reply bypass a redirected
    // stdin or stdout.
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty) return false;
    const int fd = ::fileno(tty);
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) {
        std::fclose(tty);
        return false;
    }
    termios quiet = saved;
    // Only ECHO is cleared and line mode is kept, so fgets still receives a whole edited line.
    quiet.c_lflag &= ~tcflag_t(ECHO);
    std::fputs("Password: ", tty);
    std::fflush(tty);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    // A reply longer than 511 characters is cut off here, and the rest of that line is left unread
    // on the terminal.
    char line[512];
    const bool got = std::fgets(line, sizeof line, tty) != nullptr;
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    std::fputs("\n", tty);
    std::fclose(tty);
    if (!got) return false;
    password = line;
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
    // Wipes the stack buffer; the copy in password stays.
    std::memset(line, 0, sizeof line);
    return true;
}

// -p value, then the terminal when -p came without one, then MEADOW_PASSWORD.
bool resolvePassword(Options& o) {
    // An explicit password, from -p VALUE, --password= or the third positional, is never replaced.
    if (o.hasPassword) return true;
    if (o.askPassword) {
        // The assignment yields true. When asking fails, the code falls through to
        // MEADOW_PASSWORD, and it fails only if that is unset too.
        if (::isatty(STDIN_FILENO) && askForPassword(o.password)) return o.hasPassword = true;
        const char* fromEnvironment = std::getenv("MEADOW_PASSWORD");
        if (!fromEnvironment) {
            std::fputs("meadow-extract: -p without a password needs a terminal to ask on (or MEADOW_PASSWORD)\n",
                       stderr);
            return false;
        }
    }
    // Without -p, MEADOW_PASSWORD is used when it is set; when it is not, the run goes on with no
    // password and still succeeds here.
    if (const char* fromEnvironment = std::getenv("MEADOW_PASSWORD")) {
        o.password = fromEnvironment;
        o.hasPassword = true;
    }
    return true;
}

// Null means no password at all, which is not the same as an empty one. The pointer stays valid
// only while o lives and its password is unchanged.
const char* passwordOrNull(const Options& o) { return o.hasPassword ? o.password.c_str() : nullptr; }

// A CRC mismatch on an encrypted member when no password was given is reported as the missing
// password rather than as damage.
std::string failureText(const ArchiveMemberInfo& member, ExtractFailure failure, bool hasPassword) {
    if (failure == ExtractFailure::crcMismatch && member.encrypted && !hasPassword)
        return "encrypted, and no password given (-p or MEADOW_PASSWORD)";
    return describeExtractFailure(failure);
}

// Bytes done of the archive, on standard error, once the work has taken more than a moment.
class Progress {
public:
    // Shown only when standard error is a terminal, so redirected error output never receives
    // carriage-return redraws.
    Progress(bool enabled, uint64_t total) : enabled_(enabled && ::isatty(STDERR_FILENO)), total_(total) {}
    ~Progress() { finish(); }
    void update(uint64_t done) {
        if (!enabled_ || total_ == 0) return;
        const auto now = std::chrono::steady_clock::now();
        // Nothing is drawn in the first half second, and after that at most one redraw every 100
        // ms. last_ starts at the clock's epoch, so the first eligible update always draws.
        if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        // Clamped so the percentage never exceeds 100; for example, 3000000 of 12000000 shows "
        // 25%".
        if (done > total_) done = total_;
        std::fprintf(stderr, "\r%3u%%  %llu of %llu bytes", unsigned(done * 100 / total_),
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_));
        shown_ = true;
    }
    void finish() {
        // A carriage return plus the ANSI erase-line sequence, so the next message starts on a
        // clean line.
        if (shown_) std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

private:
    bool enabled_;
    uint64_t total_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

// Returns 0 when stat fails, which leaves Progress silent, since update returns early when total_
// is 0.
uint64_t fileSize(const std::string& path) {
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0 ? uint64_t(s.st_size) : 0;
}

// Decodes the FAT-style packed time: bits 25–31 are years since 1980, 21–24 the month, 16–20 the
// day, 11–15 the hour and 5–10 the minute. The two-second field in bits 0–4 is dropped.
std::string dosDateText(uint32_t dosTime) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", ((dosTime >> 25) & 0x7F) + 1980,
                  (dosTime >> 21) & 0x0F, (dosTime >> 16) & 0x1F, (dosTime >> 11) & 0x1F, (dosTime >> 5) & 0x3F);
    return text;
}

// For Unix hosts (3), a file is read-only when its mode has no write bit for anyone. Every other
// host uses DOS attribute bit 0, the read-only flag.
bool isReadOnly(const ArchiveMemberInfo& m) {
    constexpr uint8_t kUnixHost = 3;
    return m.hostOs == kUnixHost ? (m.attributes & 0222) == 0 : (m.attributes & 0x01) != 0;
}

// A truncated integer percentage: packed 150 of unpacked 400 gives "37%". "-" avoids dividing by
// zero.
std::string ratioText(uint64_t packed, uint64_t unpacked) {
    if (unpacked == 0) return "-";
    return std::to_string(packed * 100 / unpacked) + "%";
}

// ---- --list ------------------------------------------------------------------------
struct Listing {
    // Passed as the opaque context through listMembers to listMember. earliest starts at the
    // largest value, so the first member replaces it.
    bool bare = false;
    uint64_t members = 0;
    uint64_t unpacked = 0;
    uint64_t packed = 0;
    uint32_t earliest = 0xFFFFFFFF;
    uint32_t latest = 0;
};

void printListHeader() {
    std::printf("%10s %10s %5s  %-16s  %s  %-4s  %s\n", "Size", "Packed", "Ratio", "Modified", "dser", "Meth", "Name");
}

// In bare mode it prints one row and returns before counting, so bare output has no header and no
// totals. In table mode the header goes out just before the first row, while members is still 0.
void listMember(const ArchiveMemberInfo& m, void* context) {
    Listing& l = *static_cast<Listing*>(context);
    if (l.bare) {
        std::printf("%s\t%u\t%u\t0x%02X\t%s\t%s\n", m.name, m.unpackedSize, m.packedSize, m.method,
                    m.solid ? "solid" : "-", m.encrypted ? "encrypted" : "-");
        return;
    }
    if (l.members == 0) printListHeader();
    // One letter per column of the "dser" header: directory, solid, encrypted, read-only.
    const char flags[5] = {m.directory ? 'd' : '-', m.solid ? 's' : '-', m.encrypted ? 'e' : '-',
                           isReadOnly(m) ? 'r' : '-', '\0'};
    std::printf("%10u %10u %5s  %s  %s  0x%02X  %s\n", m.unpackedSize, m.packedSize,
                ratioText(m.packedSize, m.unpackedSize).c_str(), dosDateText(m.dosTime).c_str(), flags, m.method,
                m.name);
    ++l.members;
    l.unpacked += m.unpackedSize;
    l.packed += m.packedSize;
    if (m.dosTime < l.earliest) l.earliest = m.dosTime;
    if (m.dosTime > l.latest) l.latest = m.dosTime;
}

// Returns 1 when the reader reports failure, even if some members were listed before it stopped;
// those rows and the summary still print.
int list(const Options& o) {
    const std::string& archive = o.positional[0];
    Listing l;
    l.bare = o.bare;
    ArchiveReader& reader = defaultArchiveReader();
    const bool ok = reader.listMembers(ArchiveSource::file(archive.c_str()), listMember, &l);
    // An archive that cannot be read at all lists nothing, not an empty table.
    if (!o.bare && (ok || l.members > 0)) {
        // A readable archive with no members still gets a header above its zero-member summary.
        if (l.members == 0) printListHeader();
        std::printf("%llu member%s, %llu bytes unpacked, %llu packed (%s)", static_cast<unsigned long long>(l.members),
                    l.members == 1 ? "" : "s", static_cast<unsigned long long>(l.unpacked),
                    static_cast<unsigned long long>(l.packed), ratioText(l.packed, l.unpacked).c_str());
        if (l.members > 0)
            std::printf(", dated %s to %s", dosDateText(l.earliest).substr(0, 10).c_str(),
                        dosDateText(l.latest).substr(0, 10).c_str());
        std::printf("\n");
    }
    if (!ok) {
        std::fprintf(stderr, "meadow-extract: %s: %s\n", archive.c_str(), describeExtractFailure(reader.lastFailure()));
        return 1;
    }
    return 0;
}

// ---- -x and -t ---------------------------------------------------------------------
struct Run {
    const Options* options = nullptr;
    // Stays null when testing. Nothing dereferences it then, because only extractMember fills
    // folders.
    extract::OutputFolder* folder = nullptr;  // null in test mode
    Progress* progress = nullptr;
    std::string folderName;
    uint64_t members = 0;
    uint64_t failed = 0;
    uint64_t bytes = 0;
    std::set<std::string> writtenFiles;  // collision keys of the files written in this run
    // The stored components and packed time of each folder member, kept so that stamping happens
    // after every file inside has been written.
    std::vector<std::pair<std::vector<std::string>, uint32_t>> folders;  // stamped at the end
};

// Clears the progress line first, so the message starts on a line of its own.
void reportFailure(Run& run, const ArchiveMemberInfo& m, const std::string& why) {
    if (run.progress) run.progress->finish();
    std::fprintf(stderr, "meadow-extract: %s: %s\n", m.name, why.c_str());
    ++run.failed;
}

// Failures go to standard output as FAILED lines, even with --quiet, and every path returns true.
bool testMember(const ArchiveMemberInfo& m, const uint8_t*, uint32_t size, ExtractFailure failure, void* context) {
    Run& run = *static_cast<Run*>(context);
    ++run.members;
    // Uses the end of this member's packed data as the bytes done so far; progress is never null
    // in this mode.
    run.progress->update(m.dataOffset + m.packedSize);
    if (failure != ExtractFailure::none) {
        run.progress->finish();
        std::printf("FAILED  %s: %s\n", m.name, failureText(m, failure, run.options->hasPassword).c_str());
        ++run.failed;
        return true;
    }
    run.bytes += size;
    if (!run.options->quiet) std::printf("OK      %s%s\n", m.name, m.directory ? " (folder)" : "");
    return true;
}

// Checks run in order: decode failure, stored-name refusal, folder entry, duplicate target, then
// the file write. Every path returns true.
bool extractMember(const ArchiveMemberInfo& m, const uint8_t* data, uint32_t size, ExtractFailure failure,
                   void* context) {
    Run& run = *static_cast<Run*>(context);
    ++run.members;
    run.progress->update(m.dataOffset + m.packedSize);
    if (failure != ExtractFailure::none) {
        reportFailure(run, m, failureText(m, failure, run.options->hasPassword));
        return true;
    }
    const extract::SafeName safe = extract::safeStoredName(m.name);
    if (safe.refusal) {
        reportFailure(run, m, std::string("refused: ") + safe.refusal);
        return true;
    }
    const std::string path = extract::joinedPath(safe.components);
    if (m.directory) {
        const std::string error = run.folder->makeFolder(safe.components);
        if (!error.empty())
            reportFailure(run, m, error);
        else
            run.folders.emplace_back(safe.components, m.dosTime);
        return true;
    }
    // The key is inserted before writing, so a member mapping onto an earlier target is refused
    // rather than overwriting it, even when the earlier write failed.
    if (!run.writtenFiles.insert(extract::collisionKey(safe.components)).second) {
        reportFailure(run, m, "refused: " + path + " was already written by an earlier member");
        return true;
    }
    // Renamed members are announced on standard error even with --quiet.
    if (safe.changed) {
        if (run.progress) run.progress->finish();
        std::fprintf(stderr, "meadow-extract: %s: written as %s\n", m.name, path.c_str());
    }
    // The file gets its modification time from the member's packed time and is marked read-only
    // when isReadOnly says so.
    const extract::FileStamp stamp{extract::dosTimeToEpoch(m.dosTime), isReadOnly(m)};
    const std::string error = run.folder->writeFile(safe.components, data, size, stamp);
    if (!error.empty())
        reportFailure(run, m, error);
    else
        run.bytes += size;
    return true;
}

int extractOrTest(Options& o) {
    if (!resolvePassword(o)) return 1;
    const std::string& archive = o.positional[0];
    const bool testing = o.mode == Options::Mode::test;
    // The total is the archive's size on disk, which matches the dataOffset + packedSize positions
    // reported per member.
    Progress progress(!o.quiet, fileSize(archive));
    Run run;
    run.options = &o;
    run.progress = &progress;
    run.folderName = o.positional.size() > 1 ? o.positional[1] : ".";
    std::unique_ptr<extract::OutputFolder> folder;
    if (!testing) {
        // The target folder is opened before the archive is read, so a bad DIR fails before any
        // work is done.
        folder = std::make_unique<extract::OutputFolder>(run.folderName);
        if (!folder->openError().empty()) {
            std::fprintf(stderr, "meadow-extract: %s: %s\n", run.folderName.c_str(), folder->openError().c_str());
            return 1;
        }
        run.folder = folder.get();
    }
    ArchiveReader& reader = defaultArchiveReader();
    const bool walked = reader.extractAll(ArchiveSource::file(archive.c_str()), passwordOrNull(o),
                                          testing ? testMember : extractMember, &run);
    progress.finish();
    // Writing into a folder changes its time: folder entries are stamped last, innermost first.
    for (auto it = run.folders.rbegin(); it != run.folders.rend(); ++it) {
        run.folder->stampFolder(it->first, extract::dosTimeToEpoch(it->second));
    }
    bool ok = run.failed == 0;
    // If the walk failed before any member, or on a subBlock failure, the reader's own reason is
    // shown. Any other failure after some members means the rest could not be decoded.
    if (!walked && (run.members == 0 || reader.lastFailure() == ExtractFailure::subBlock)) {
        std::fprintf(stderr, "meadow-extract: %s: %s\n", archive.c_str(), describeExtractFailure(reader.lastFailure()));
        ok = false;
    } else if (!walked) {
        std::fprintf(stderr, "meadow-extract: %s: the members after this point cannot be decoded\n", archive.c_str());
        ok = false;
    }
    if (testing) {
        // The test summary prints even with --quiet. "the archive is damaged" appears when no
        // member failed but the walk itself did.
        std::printf("%llu member%s tested: %s\n", static_cast<unsigned long long>(run.members),
                    run.members == 1 ? "" : "s",
                    run.failed == 0 ? (ok ? "all OK" : "the archive is damaged")
                                    : (std::to_string(run.failed) + " failed").c_str());
    } else if (!o.quiet) {
        // Members minus failures counts the members that extracted or tested fine.
        std::printf("%llu of %llu member%s extracted into %s (%llu bytes)%s\n",
                    static_cast<unsigned long long>(run.members - run.failed),
                    static_cast<unsigned long long>(run.members), run.members == 1 ? "" : "s", run.folderName.c_str(),
                    static_cast<unsigned long long>(run.bytes), ok ? "" : "; some failed");
    }
    return ok ? 0 : 1;
}

// ---- ARCHIVE MEMBER ----------------------------------------------------------------
int memberToStdout(Options& o) {
    if (!resolvePassword(o)) return 1;
    const std::string& archive = o.positional[0];
    const std::string& member = o.positional[1];
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // The third argument names the member and the fourth the archive. On success data must later
    // be released with std::free, as done below.
    if (!extractArchiveMember(&data, &size, member.c_str(), archive.c_str(), passwordOrNull(o))) {
        std::fprintf(stderr, "meadow-extract: %s in %s: %s\n", member.c_str(), archive.c_str(),
                     describeExtractFailure(lastExtractFailure()));
        return 1;
    }
    const size_t written = std::fwrite(data, 1, size, stdout);
    std::free(data);
    // The flush is checked too, so a full disk or a closed pipe shows up as a failure instead of a
    // silent exit 0.
    if (written != size || std::fflush(stdout) != 0) {
        std::fputs("meadow-extract: cannot write the member to stdout\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace

// Checked in this order: --help, then --version, then the parse result. --version exits with 1
// only when puts fails.
int main(int argc, char** argv) {
    Options o;
    const bool parsed = parse(argc, argv, o);
    if (o.help) {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (o.version) return std::puts("meadow-extract " MEADOW_VERSION) < 0;
    if (!parsed) return usage();
    switch (o.mode) {
    case Options::Mode::list: return list(o);
    case Options::Mode::extractAll:
    case Options::Mode::test: return extractOrTest(o);
    case Options::Mode::member: return memberToStdout(o);
    // Cannot occur after a successful parse, which turns none into member; it falls back to usage.
    case Options::Mode::none: break;
    }
    return usage();
}
