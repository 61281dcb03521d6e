// meadow-extract -x, -t and --list over small archives made by our packer: hostile stored
// names never lead outside the target folder, dates and read-only flags come back, and a
// damaged member fails alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Tests/Support/scratchFolder.h"
#include "Tests/Tools/Extract/extractToolRun.h"
#include "Tools/Pack/rarWriter.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

using extracttest::shellQuoted;
using extracttest::ToolRun;

std::string slurp(const fs::path& path) { return extracttest::slurp(path.string()); }
ToolRun run(const std::string& arguments, const std::string& environment = "") {
    return extracttest::runExtractTool(arguments, environment);
}

// This counts newline characters, so a last line without one is not counted.
size_t lineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

struct Content {
    std::string name;
    std::string text;
    // By default a member is a plain file with attribute 0x20 and the packer's fixed time. The
    // tests add 0x10 for folders and 0x21 for read-only files.
    uint32_t dosTime = rarpack::kFixedDosTime;
    uint32_t attributes = 0x20;
    bool directory = false;
};

// A fresh scratch folder per test holding archive.rar and an output folder "out".
class ExtractAll : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Each test gets its own subfolder named after it. Removing it first clears what an
        // earlier round of the same test left behind.
        scratch_ = testsupport::scratchFolder() / info->name();
        fs::remove_all(scratch_);
        fs::create_directories(scratch_ / "out");
    }
    void TearDown() override {
        // Read-only files and folders are made writable again so that they can be removed.
        std::error_code ignored;
        for (const auto& e : fs::recursive_directory_iterator(scratch_, ignored))
            if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(scratch_, ignored);
    }

    std::string pack(const std::vector<Content>& contents, const rarpack::PackOptions& options = {}) {
        std::vector<rarpack::PackMember> members;
        for (const Content& c : contents) {
            rarpack::PackMember m;
            m.name = c.name;
            m.data = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
            m.dosTime = c.dosTime;
            m.attributes = c.attributes;
            m.directory = c.directory;
            m.nameAsStored = true;
            members.push_back(m);
        }
        // The bytes are kept so a test can damage them and write the file again.
        archiveBytes_ = rarpack::packArchive(members, options);
        const fs::path path = scratch_ / "archive.rar";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(archiveBytes_.data()), std::streamsize(archiveBytes_.size()));
        return path.string();
    }

    // Every path below the scratch folder, relative to it, folders with a trailing "/".
    std::vector<std::string> tree() const {
        std::vector<std::string> paths;
        for (const auto& e : fs::recursive_directory_iterator(scratch_)) {
            std::string p = e.path().lexically_relative(scratch_).generic_string();
            // A link to a folder is listed without "/". For example, out/dirlink appears as a bare
            // name.
            if (e.is_directory() && !e.is_symlink()) p += "/";
            paths.push_back(p);
        }
        // The paths are sorted so the comparison doesn't depend on the order the directory
        // iterator visits them.
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    fs::path scratch_;
    Bytes archiveBytes_;
};

// Each hostile name, with "/" and with "\" as its separator: either refused with a line
// naming the member, or written at the safe path given. Nothing lands outside "out".
TEST_F(ExtractAll, HostileNamesStayInsideTheFolder) {
    const struct {
        const char* stored;   // "/" becomes "\" in the second round
        const char* written;  // null: refused
    } cases[] = {
        {"../evil1", nullptr},
        {"a/../../evil2", nullptr},
        {"a/b/../evil3", nullptr},
        {"..", nullptr},
        {".../evil4", nullptr},
        {".. /evil5", nullptr},
        {"/", nullptr},
        {"/abs/evil6", "abs/evil6"},
        {"C:/drive/evil7", "drive/evil7"},
        {"C:evil8", "evil8"},
        {"//server/share/evil9", "server/share/evil9"},
        {"a//b/evil10", "a/b/evil10"},
        {"./a/./evil11", "a/evil11"},
        {"ab:c/evil12", "ab_c/evil12"},
        {"tab\there13", "tab_here13"},
        {"plain/name14", "plain/name14"},
    };
    for (const char separator : {'/', '\\'}) {
        SCOPED_TRACE(std::string("separator ") + separator);
        // Each round starts from an empty scratch folder, so files from the first round can't
        // satisfy the second.
        TearDown();
        SetUp();
        std::vector<Content> contents;
        for (const auto& c : cases) {
            std::string name = c.stored;
            // In the second round every "/" becomes "\", which checks that the tool also treats
            // "\" as a separator.
            for (char& ch : name) ch = ch == '/' ? separator : ch;
            contents.push_back({name, std::string("content of ") + c.stored});
        }
        const std::string archive = pack(contents);
        const ToolRun r = run("-x " + shellQuoted(archive) + " " + shellQuoted((scratch_ / "out").string()));
        // Exit status 1 is expected because some members are refused.
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> expected = {"archive.rar", "out/"};
        size_t refused = 0;
        for (const auto& c : cases) {
            std::string name = c.stored;
            for (char& ch : name) ch = ch == '/' ? separator : ch;
            if (!c.written) {
                ++refused;
                EXPECT_NE(r.err.find("meadow-extract: " + name + ": refused"), std::string::npos) << name << "\n"
                                                                                                  << r.err;
                continue;
            }
            const fs::path file = scratch_ / "out" / c.written;
            EXPECT_EQ(slurp(file), std::string("content of ") + c.stored) << file;
            // This adds the file without a trailing "/" and each folder above it with one. For
            // example, "a/b/evil10" adds out/a/b/evil10, out/a/b/ and out/a/.
            for (fs::path p = fs::path(c.written); !p.empty(); p = p.parent_path())
                expected.push_back("out/" + p.generic_string() + (p == fs::path(c.written) ? "" : "/"));
        }
        std::sort(expected.begin(), expected.end());
        // Several cases share folders such as out/a/, so duplicates are removed.
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(tree(), expected);
        // One line per refusal, one per renamed member, nothing else.
        size_t renamed = 0;
        // The check compares against the "/" form of the name in both rounds. A name that differs
        // only by separator, such as plain\name14, therefore counts as no rename.
        for (const auto& c : cases) renamed += c.written && std::string(c.written) != c.stored ? 1 : 0;
        EXPECT_EQ(lineCount(r.err), refused + renamed) << r.err;
    }
}

// Links on disk (planted before the run, or pointing out of the folder) are never
// followed; members that would collide with one written earlier in the run are refused.
TEST_F(ExtractAll, LinksAndCollisionsCannotRedirectAWrite) {
    fs::create_directories(scratch_ / "outside");
    std::ofstream(scratch_ / "outside" / "target") << "untouched";
    // These links are planted inside out before the run, and both point into outside.
    fs::create_directory_symlink("../outside", scratch_ / "out" / "dirlink");
    fs::create_symlink("../outside/target", scratch_ / "out" / "filelink");
    const std::string archive = pack({
        {"dirlink\\evil", "through a folder link"},
        {"filelink", "replaces the link itself"},
        {"same.txt", "first"},
        {"SAME.TXT", "second"},
        {"file", "a file"},
        {"file\\below", "needs file to be a folder"},
    });
    const ToolRun r = run("-x " + shellQuoted(archive) + " " + shellQuoted((scratch_ / "out").string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(scratch_ / "outside" / "target"), "untouched");
    // The tree shows dirlink left as a link with nothing written through it. file stays a plain
    // file, so file\below has no folder to go into.
    EXPECT_EQ(tree(),
              (std::vector<std::string>{"archive.rar", "out/", "out/dirlink", "out/file", "out/filelink",
                                        "out/same.txt", "outside/", "outside/target"}));
    // The link is replaced by a regular file, so outside/target keeps "untouched".
    EXPECT_FALSE(fs::is_symlink(scratch_ / "out" / "filelink"));
    EXPECT_EQ(slurp(scratch_ / "out" / "filelink"), "replaces the link itself");
    // SAME.TXT collides with same.txt, which was written earlier in the run, so it is refused and
    // the first content remains.
    EXPECT_EQ(slurp(scratch_ / "out" / "same.txt"), "first");
    for (const char* failed : {"dirlink\\evil:", "SAME.TXT: refused", "file\\below:"})
        EXPECT_NE(r.err.find(std::string("meadow-extract: ") + failed), std::string::npos) << failed << "\n" << r.err;
    // Three failures give exactly three lines.
    EXPECT_EQ(lineCount(r.err), 3u) << r.err;
}

uint32_t dosTime(int year, int month, int day, int hour, int minute, int second) {
    // The fields are packed as year-1980 from bit 25, month from bit 21, day from bit 16, hour
    // from bit 11, minute from bit 5 and seconds/2 in the low bits. An odd second can't be stored,
    // so the tests use even ones. The year 2107 packs to 127.
    return uint32_t((year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second / 2);
}

std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
    t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second;
    // timegm reads the fields as UTC, so the checks below expect the tool to apply DOS times as
    // UTC.
    return ::timegm(&t);
}

std::time_t modified(const fs::path& path) {
    struct stat s {};
    // lstat reads the entry itself rather than a link target, and the function returns 0 when the
    // path is missing.
    return ::lstat(path.c_str(), &s) == 0 ? s.st_mtime : 0;
}

// Folders, dates and the read-only attribute, compressed and stored, solid and not.
TEST_F(ExtractAll, RestoresFoldersDatesAndReadOnly) {
    const std::string longText(5000, 'x');
    for (const bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid" : "not solid");
        TearDown();
        SetUp();
        rarpack::PackOptions options;
        options.solid = solid;
        // The cases are a folder, a read-only file (0x21) inside it, an empty folder dated on a
        // leap day, and a file in the last year DOS time can hold.
        const std::string archive = pack({{"docs", "", dosTime(1995, 6, 30, 23, 59, 58), 0x10, true},
                                          {"docs/readme.txt", longText, dosTime(1996, 1, 2, 3, 4, 6), 0x21},
                                          {"empty", "", dosTime(2000, 2, 29, 12, 0, 0), 0x20, true},
                                          {"notes.txt", "notes", dosTime(2107, 12, 31, 23, 59, 58)}},
                                         options);
        const fs::path out = scratch_ / "out";
        const ToolRun r = run("-x " + shellQuoted(archive) + " " + shellQuoted(out.string()));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The byte total is 5000 + 5; the folders add nothing.
        EXPECT_EQ(r.out, "4 of 4 members extracted into " + out.string() + " (5005 bytes)\n");
        EXPECT_EQ(slurp(out / "docs" / "readme.txt"), longText);
        EXPECT_TRUE(fs::is_directory(out / "empty"));
        EXPECT_EQ(modified(out / "docs"), utc(1995, 6, 30, 23, 59, 58));
        EXPECT_EQ(modified(out / "docs" / "readme.txt"), utc(1996, 1, 2, 3, 4, 6));
        EXPECT_EQ(modified(out / "empty"), utc(2000, 2, 29, 12, 0, 0));
        EXPECT_EQ(modified(out / "notes.txt"), utc(2107, 12, 31, 23, 59, 58));
        const auto writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        // The read-only member must have no write bit for anyone, while the ordinary file keeps
        // owner write.
        EXPECT_EQ(fs::status(out / "docs" / "readme.txt").permissions() & writable, fs::perms::none);
        EXPECT_NE(fs::status(out / "notes.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    }
}

// A member whose data is damaged: -t names it and still tests the rest; -x writes the
// rest, leaves no partial file and says so on one line. The exit status tells.
TEST_F(ExtractAll, DamagedMemberFailsAlone) {
    const std::string middle(3000, 'm');
    std::string archive = pack({{"first.txt", "first"}, {"middle.txt", middle}, {"last.txt", "last"}});
    // The target is a byte 18 past the start of the first "middle.txt" in the archive. XOR with
    // 0x55 changes it whatever its value.
    const size_t at = std::string(archiveBytes_.begin(), archiveBytes_.end()).find("middle.txt") + 10 + 8;
    archiveBytes_[at] ^= 0x55;
    // pack already wrote the undamaged archive, so the damaged bytes are written over it.
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(archiveBytes_.data()), std::streamsize(archiveBytes_.size()));

    const ToolRun t = run("-t " + shellQuoted(archive));
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.out,
              "OK      first.txt\n"
              "FAILED  middle.txt: CRC error: damaged data or wrong password\n"
              "OK      last.txt\n"
              "3 members tested: 1 failed\n");
    EXPECT_EQ(t.err, "");

    const ToolRun x = run("-x " + shellQuoted(archive) + " " + shellQuoted((scratch_ / "out").string()));
    EXPECT_EQ(x.status, 1);
    EXPECT_EQ(x.err, "meadow-extract: middle.txt: CRC error: damaged data or wrong password\n");
    // middle.txt is absent from the tree, so no partial file was left.
    EXPECT_EQ(tree(), (std::vector<std::string>{"archive.rar", "out/", "out/first.txt", "out/last.txt"}));

    // --quiet drops the per-member lines and leaves only the summary.
    const ToolRun clean = run("-t --quiet " + shellQuoted(pack({{"a", "a"}, {"b", "b"}})));
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out, "2 members tested: all OK\n");
}

TEST_F(ExtractAll, PasswordsFromTheOptionOrTheEnvironment) {
    rarpack::PackOptions options;
    options.password = "s3cret";
    // The archive path is quoted once here and then used as it is in every case.
    const std::string archive = shellQuoted(pack({{"secret.txt", "hidden"}}, options));
    const struct {
        std::string arguments;
        std::string environment;
        int status;
        const char* failure;  // on stdout (-t), or null
    } cases[] = {
        {"-t " + archive + " -p s3cret", "", 0, nullptr},
        {"-t " + archive + " --password=s3cret", "", 0, nullptr},
        {"-t " + archive, "MEADOW_PASSWORD=s3cret", 0, nullptr},
        {"-t " + archive + " -p", "MEADOW_PASSWORD=s3cret", 0, nullptr},
        {"-t " + archive, "", 1, "encrypted, and no password given"},
        {"-t " + archive + " -p wrong", "MEADOW_PASSWORD=s3cret", 1, "wrong password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments + " " + c.environment);
        const ToolRun r = run(c.arguments, c.environment);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.failure) {
            EXPECT_NE(r.out.find(c.failure), std::string::npos) << r.out;
        }
    }
    // -p with no value and no terminal to ask on.
    const ToolRun noTerminal = run("-t " + archive + " -p");
    EXPECT_EQ(noTerminal.status, 1);
    EXPECT_NE(noTerminal.err.find("needs a terminal"), std::string::npos) << noTerminal.err;
    // The error must be exactly one line.
    EXPECT_EQ(lineCount(noTerminal.err), 1u);
}

TEST_F(ExtractAll, ListHasHeaderAndTotalsAndBareKeepsTheColumns) {
    const std::string archive = shellQuoted(pack({{"a.txt", std::string(400, 'a'), dosTime(1999, 12, 31, 23, 58, 0)},
                                                  {"dir", "", dosTime(1998, 1, 1, 0, 0, 0), 0x10, true},
                                                  {"dir/b.bin", "b", dosTime(2001, 2, 3, 4, 5, 6), 0x21}}));
    const ToolRun r = run("--list " + archive);
    EXPECT_EQ(r.status, 0);
    const std::string header = "      Size     Packed Ratio  Modified          dser  Meth  Name\n";
    ASSERT_EQ(r.out.substr(0, header.size()), header);
    EXPECT_NE(r.out.find("       400 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1999-12-31 23:58  ----  0x33  a.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1998-01-01 00:00  d---  0x30  dir\n"), std::string::npos) << r.out;
    // The one-byte read-only file shows a 100% ratio and ---r; the folder above it showed d---.
    EXPECT_NE(r.out.find(" 100%  2001-02-03 04:05  ---r  0x30  dir/b.bin\n"), std::string::npos) << r.out;
    // 400 + 1 = 401 bytes, with the folder counting 0.
    EXPECT_NE(r.out.find("\n3 members, 401 bytes unpacked, "), std::string::npos) << r.out;
    // The date range runs from the earliest member time to the latest.
    EXPECT_NE(r.out.find(", dated 1998-01-01 to 2001-02-03\n"), std::string::npos) << r.out;
    // The five lines are the header, three member rows and the totals line.
    EXPECT_EQ(lineCount(r.out), 5u);

    const ToolRun bare = run("--list --bare " + archive);
    EXPECT_EQ(bare.status, 0);
    // Everything after the first line must be exactly the two tab-separated rows for dir and
    // dir/b.bin.
    EXPECT_EQ(bare.out.substr(bare.out.find('\n') + 1), "dir\t0\t0\t0x30\t-\t-\ndir/b.bin\t1\t1\t0x30\t-\t-\n");
}

TEST_F(ExtractAll, HelpNamesEveryOption) {
    const ToolRun r = run("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"-x", "-t", "--list", "--bare", "-p", "--password=", "MEADOW_PASSWORD", "--quiet",
                               "--help", "--version", "ARCHIVE MEMBER"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

}  // namespace
