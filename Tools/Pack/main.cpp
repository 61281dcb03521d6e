// meadow-pack: writes RAR 2.x archives for the demo's data.
//   meadow-pack [-p PASSWORD] [--solid] [--store] [--audio auto|on|off] OUT.rar SRC=MEMBER ...
#include "rarWriter.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: meadow-pack [-p PASSWORD] [--solid] [--store] [--audio auto|on|off] OUT.rar SRC=MEMBER ...\n");
    return 1;
}

// Appends the file to out in 64 KiB reads. It returns false when the file cannot be opened or a
// read fails, whatever was appended so far.
bool readFile(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) out.insert(out.end(), buffer, buffer + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Accepted only as the sole argument. It exits with 1 if printing fails, since puts then
    // returns a negative value.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return std::puts("meadow-pack " MEADOW_VERSION) < 0;
    rarpack::PackOptions options;
    int i = 1;
    // Options come first and end at the first argument not starting with '-', or at a bare "-",
    // which is then taken as the output path. A -p or --audio with no value after it falls to
    // usage.
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        std::string arg = argv[i];
        if (arg == "-p" && i + 1 < argc) {
            options.password = argv[++i];
        } else if (arg == "--solid") {
            options.solid = true;
        } else if (arg == "--store") {
            options.store = true;
        } else if (arg == "--audio" && i + 1 < argc) {
            std::string mode = argv[++i];
            if (mode == "auto") {
                options.audio = rarpack::AudioChoice::Auto;
            } else if (mode == "on") {
                options.audio = rarpack::AudioChoice::On;
            } else if (mode == "off") {
                options.audio = rarpack::AudioChoice::Off;
            } else {
                return usage();
            }
        } else {
            return usage();
        }
    }
    // The output path and at least one member are required.
    if (argc - i < 2) return usage();
    std::string outPath = argv[i++];

    std::vector<std::vector<uint8_t>> contents;
    std::vector<std::string> names;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        // The last '=' splits the source from the member name, so a source path may itself hold
        // '='. For example, "x=y=z" reads the file "x=y" as member "z". Without '=' both are the
        // whole argument, so "a.txt" is stored as "a.txt".
        size_t eq = arg.rfind('=');
        std::string source = eq == std::string::npos ? arg : arg.substr(0, eq);
        std::string name = eq == std::string::npos ? arg : arg.substr(eq + 1);
        // Rejects "=name" and "path=" alike.
        if (source.empty() || name.empty()) return usage();
        std::vector<uint8_t> data;
        if (!readFile(source, data)) {
            std::fprintf(stderr, "meadow-pack: cannot read %s\n", source.c_str());
            return 1;
        }
        // PACK_SIZE and UNP_SIZE are 32-bit; the reader takes names of up to 259 bytes.
        if (data.size() > 0xFFFFFF00u || name.size() > 259) {
            std::fprintf(stderr, "meadow-pack: %s: too large, or its member name is longer than 259 bytes\n",
                         source.c_str());
            return 1;
        }
        contents.push_back(std::move(data));
        names.push_back(name);
    }
    std::vector<rarpack::PackMember> members;
    for (size_t m = 0; m < contents.size(); ++m) members.push_back({names[m], contents[m]});
    std::vector<uint8_t> archive = rarpack::packArchive(members, options);

    // Written beside the target and renamed, so a failure leaves no half archive.
    std::string tempPath = outPath + ".part";
    FILE* f = std::fopen(tempPath.c_str(), "wb");
    bool ok = f && std::fwrite(archive.data(), 1, archive.size(), f) == archive.size();
    // fclose is checked as well, since buffered data may only fail to reach the file there. ok
    // stays false if fwrite already failed.
    if (f) ok = std::fclose(f) == 0 && ok;
    // The target is replaced only after a complete write. On any failure, the rename included, the
    // partial file is removed and the target is left as it was.
    if (!ok || std::rename(tempPath.c_str(), outPath.c_str()) != 0) {
        std::remove(tempPath.c_str());
        std::fprintf(stderr, "meadow-pack: cannot write %s\n", outPath.c_str());
        return 1;
    }
    return 0;
}
