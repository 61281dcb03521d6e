// Writes the packer-made fuzz seeds of the archive reader (Tests/Rar/corpus/pack-*.rar):
// one archive per kind of stream the packer emits, each small enough for the fuzzer.
// Deterministic: run it again and the files come out byte for byte the same.
//   meadow-pack-seeds CORPUS_FOLDER
#include "rarWriter.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The member name and password the reader's fuzz target asks for.
constexpr const char* kFuzzMember = "m";
constexpr const char* kFuzzPassword = "test";

using Bytes = std::vector<uint8_t>;

Bytes text(size_t size) {
    static const char* words[] = {"leaf ", "tree ", "rain ", "ash ", "the ", "falls\n", "and ", "grows ", "seed "};
    Bytes out;
    uint32_t state = 1;
    while (out.size() < size) {
        state = state * 1664525u + 1013904223u;
        for (const char* w = words[(state >> 20) % 9]; *w && out.size() < size; ++w) out.push_back(uint8_t(*w));
    }
    return out;
}

Bytes stereo16(size_t frames) {
    Bytes out;
    for (size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < 2; ++c) {
            int16_t s = int16_t(9000 * std::sin(f * (0.02 + 0.01 * c)) + 3000 * std::sin(f * 0.13));
            out.push_back(uint8_t(s));
            out.push_back(uint8_t(uint16_t(s) >> 8));
        }
    }
    return out;
}

bool write(const std::string& folder, const char* name, const std::vector<rarpack::PackMember>& members,
           const rarpack::PackOptions& options) {
    Bytes archive = rarpack::packArchive(members, options);
    std::string path = folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(archive.data(), 1, archive.size(), f) == archive.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: meadow-pack-seeds CORPUS_FOLDER\n");
        return 1;
    }
    const std::string folder = argv[1];
    const Bytes words = text(6000), shortText = text(700), audio = stereo16(2500);
    const Bytes odd(words.begin(), words.begin() + 333);
    rarpack::PackOptions stored, lz, audioOn, solid, encrypted;
    stored.store = true;
    lz.audio = rarpack::AudioChoice::Off;
    audioOn.audio = rarpack::AudioChoice::On;
    solid.solid = true;
    encrypted.password = kFuzzPassword;
    bool ok = write(folder, "pack-stored.rar", {{kFuzzMember, shortText}}, stored) &&
        write(folder, "pack-lz.rar", {{"dir/first", shortText}, {kFuzzMember, words}}, lz) &&
        write(folder, "pack-audio.rar", {{kFuzzMember, audio}}, audioOn) &&
        write(folder, "pack-solid.rar", {{"a", shortText}, {"b", audio}, {kFuzzMember, words}}, solid) &&
        write(folder, "pack-encrypted.rar", {{kFuzzMember, words}, {"odd", odd}}, encrypted);
    if (!ok) {
        std::fprintf(stderr, "meadow-pack-seeds: cannot write to %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
