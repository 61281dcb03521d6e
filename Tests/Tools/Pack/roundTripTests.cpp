// Packer against reader: whatever meadow-pack writes, extractArchiveMember must give back.
#include "Tools/Pack/rarWriter.h"

#include "Rar/rarReader.h"
#include "Tests/Support/scratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using rarpack::AudioChoice;
using rarpack::PackMember;
using rarpack::PackOptions;

// ------------------------------------------------------------------ test data

uint32_t nextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

Bytes textData(size_t size, uint32_t seed) {
    static const char* words[] = {"the ",   "leaf ", "falls ", "from ",   "a ",   "tree ",    "in ",   "autumn ",
                                  "rain, ", "ash ",  "grows ", "meadow ", "and ", "smoke.\n", "corn ", "seed "};
    Bytes out;
    while (out.size() < size) {
        uint32_t r = nextRandom(seed);
        const char* w = words[(r & 7) + ((r >> 3) & 8)];  // lower half of the list more often
        for (; *w && out.size() < size; ++w) out.push_back(uint8_t(*w));
    }
    return out;
}

// Records, code-like bytes, small tables and noise: the mix of a game data file.
Bytes binaryData(size_t size, uint32_t seed) {
    Bytes out;
    while (out.size() < size) {
        uint32_t kind = nextRandom(seed) % 4;
        for (int i = 0; i < 64 && out.size() < size; ++i) {
            uint32_t r = nextRandom(seed);
            switch (kind) {
            case 0: out.push_back(uint8_t(i & 1 ? 0 : out.size() >> 4)); break;
            case 1: out.push_back(uint8_t(0x80 + (r % 7) * 3)); break;
            case 2: out.push_back(uint8_t(i * i)); break;
            default: out.push_back(uint8_t(r)); break;
            }
        }
    }
    return out;
}

// Interleaved PCM: a couple of slow sines per channel plus a little noise.
Bytes audioData(size_t frames, int channels, int bytesPerSample, uint32_t seed) {
    Bytes out;
    for (size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            double v = 0.45 * std::sin(f * (0.011 + 0.003 * c)) + 0.2 * std::sin(f * (0.071 + 0.01 * c));
            v += (int(nextRandom(seed) % 64) - 32) / 8000.0;
            if (bytesPerSample == 1) {
                out.push_back(uint8_t(128 + int(v * 120)));
            } else {
                int16_t s = int16_t(v * 30000);
                out.push_back(uint8_t(s));
                out.push_back(uint8_t(uint16_t(s) >> 8));
            }
        }
    }
    return out;
}

// ------------------------------------------------------------------ helpers

std::string archivePath(const std::string& tag) {
    return testsupport::scratchPath("pack_" + tag + ".rar");
}

void writeFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

std::optional<Bytes> extract(const std::string& path, const std::string& member, const char* password) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!extractArchiveMember(&data, &size, member.c_str(), path.c_str(), password)) return std::nullopt;
    Bytes out(data, data + size);
    std::free(data);
    return out;
}

PackOptions options(AudioChoice audio, const char* password = "", bool solid = false, bool store = false) {
    PackOptions o;
    o.audio = audio;
    o.password = password;
    o.solid = solid;
    o.store = store;
    return o;
}

// Packs, writes and extracts every member by its name; returns the archive's size.
size_t roundTrip(const std::string& tag, const std::vector<PackMember>& members, const PackOptions& o) {
    const Bytes archive = rarpack::packArchive(members, o);
    const std::string path = archivePath(tag);
    writeFile(path, archive);
    const char* password = o.password.empty() ? nullptr : o.password.c_str();
    for (const PackMember& m : members) {
        std::optional<Bytes> got = extract(path, m.name, password);
        EXPECT_TRUE(got.has_value()) << tag << ": " << m.name << " not extracted";
        if (got) {
            EXPECT_TRUE(*got == Bytes(m.data.begin(), m.data.end())) << tag << ": " << m.name << " differs";
        }
    }
    std::remove(path.c_str());
    return archive.size();
}

// ------------------------------------------------------------------ single members

struct SingleCase {
    std::string name;
    Bytes data;
    PackOptions options;
};

std::vector<SingleCase> singleCases() {
    const Bytes text = textData(40000, 1), binary = binaryData(30000, 2);
    const Bytes mono8 = audioData(20000, 1, 1, 3), stereo16 = audioData(8000, 2, 2, 4);
    const Bytes mono16 = audioData(10000, 1, 2, 5), stereo8 = audioData(10000, 2, 1, 6);
    // Over 1 MiB, with a stretch repeated almost a window away: positions wrap and the
    // longest distances are used.
    Bytes large = binaryData(1100000, 7);
    std::copy(large.begin() + 1000, large.begin() + 60000, large.begin() + 1000 + 1040000);
    return {
        {"empty", {}, options(AudioChoice::Auto)},
        {"oneByte", {0x42}, options(AudioChoice::Auto)},
        {"text", text, options(AudioChoice::Auto)},
        {"binary", binary, options(AudioChoice::Off)},
        {"largeWrapsWindow", large, options(AudioChoice::Auto)},
        {"audio8Mono", mono8, options(AudioChoice::Auto)},
        {"audio8Stereo", stereo8, options(AudioChoice::On)},
        {"audio16Mono", mono16, options(AudioChoice::On)},
        {"audio16Stereo", stereo16, options(AudioChoice::Auto)},
        {"textForcedAudio", textData(5000, 8), options(AudioChoice::On)},
        {"encryptedCompressed", text, options(AudioChoice::Auto, "wQ4eL8")},
        {"encryptedAudio", stereo16, options(AudioChoice::On, "wQ4eL8")},
        {"encryptedStoredOdd", binaryData(1001, 9), options(AudioChoice::Auto, "wQ4eL8", false, true)},
        {"encryptedStoredWhole", binaryData(4096, 10), options(AudioChoice::Auto, "long password of 17+", false, true)},
        {"encryptedEmpty", {}, options(AudioChoice::Auto, "wQ4eL8")},
        {"encryptedOneByte", {7}, options(AudioChoice::Auto, "wQ4eL8", true)},
    };
}

class SingleMember : public testing::TestWithParam<SingleCase> {};

TEST_P(SingleMember, ExtractsUnchanged) {
    const SingleCase& c = GetParam();
    roundTrip(c.name, {{"Data/" + c.name + ".bin", c.data}}, c.options);
}

INSTANTIATE_TEST_SUITE_P(Inputs, SingleMember, testing::ValuesIn(singleCases()),
                         [](const auto& info) { return info.param.name; });

TEST(AudioMode, AutoPicksTheSmallerCoding) {
    // Audio-like data shrinks much further with the predictor; text does with LZ. Auto
    // must land close to the better of the two in each case.
    const Bytes audio = audioData(30000, 2, 2, 11), text = textData(60000, 12);
    for (const Bytes* data : {&audio, &text}) {
        size_t sizes[3];
        const AudioChoice choices[3] = {AudioChoice::Auto, AudioChoice::On, AudioChoice::Off};
        for (int i = 0; i < 3; ++i)
            sizes[i] = roundTrip("auto" + std::to_string(i), {{"x", *data}}, options(choices[i]));
        EXPECT_LE(sizes[0], std::min(sizes[1], sizes[2]) * 102 / 100);
    }
    // Text right after sound in one session: the choice must follow the data, not habit.
    const auto automatic = rarpack::compressMembers({audio, text}, AudioChoice::Auto);
    const auto lzOnly = rarpack::compressMembers({audio, text}, AudioChoice::Off);
    EXPECT_LE(automatic[1].size(), lzOnly[1].size() * 102 / 100);
    EXPECT_LT(roundTrip("audioOn", {{"a", audio}}, options(AudioChoice::On)) * 10,
              roundTrip("audioOff", {{"a", audio}}, options(AudioChoice::Off)) * 8)
        << "the predictor should beat LZ on smooth PCM by a wide margin";
}

// ------------------------------------------------------------------ archives of several members

TEST(Solid, EveryMemberOfMixedSetsExtracts) {
    const Bytes text = textData(30000, 20), audio = audioData(12000, 2, 2, 21), binary = binaryData(20000, 22);
    const Bytes again(text.begin() + 100, text.begin() + 20000);  // found in the first member's window
    const Bytes empty;
    const std::vector<PackMember> members = {
        {"a/text.txt", text}, {"b\\audio.raw", audio}, {"empty", empty}, {"c/binary.bin", binary}, {"again", again}};
    for (const char* password : {"", "wQ4eL8"}) {
        for (AudioChoice audioChoice : {AudioChoice::Auto, AudioChoice::On, AudioChoice::Off}) {
            SCOPED_TRACE(std::string("password '") + password + "' audio " + std::to_string(int(audioChoice)));
            roundTrip("solid", members, options(audioChoice, password, true));
        }
    }
    // The repeated text costs next to nothing when it comes from the first member's window.
    const auto streams = rarpack::compressMembers({text, again}, AudioChoice::Off);
    EXPECT_LT(streams[1].size(), 400u);
}

TEST(Solid, MemberEndingAtTheDecoderBufferEdge) {
    // The tables of the next solid member follow the last symbol of the one before; the
    // decoder reads them only while it sees at least 5 buffered bytes, and its buffer
    // (8192 bytes, refilled from 8162 on) can make that look false when the packed data
    // ends just there. Sweep the first member's packed size across that edge.
    uint32_t seed = 30;
    Bytes pool(70000);
    for (auto& b : pool) b = "abc"[nextRandom(seed) % 3];
    const Bytes second(pool.begin(), pool.begin() + 3000);
    auto packedSize = [&](size_t n) {
        return rarpack::compressMembers({std::span(pool.data(), n)}, AudioChoice::Off)[0].size();
    };
    size_t low = 1000, high = pool.size();  // smallest n whose packed size reaches 8170
    while (low < high) {
        size_t mid = (low + high) / 2;
        if (packedSize(mid) < 8170) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    ASSERT_LT(low, pool.size());
    for (size_t n = low - 40; n < low + 100; n += 4) {
        const Bytes first(pool.begin(), pool.begin() + n);
        roundTrip("edge", {{"first", first}, {"second", second}}, options(AudioChoice::Off, "", true));
    }
}

TEST(Names, SlashesAndBackslashesFindTheSameMember) {
    const Bytes data = textData(1000, 40);
    const std::string path = archivePath("names");
    writeFile(path, rarpack::packArchive({{"Scenes/stem.obj", data}}, options(AudioChoice::Auto)));
    for (const char* name : {"Scenes/stem.obj", "Scenes\\stem.obj", "SCENES/STEM.OBJ"}) {
        std::optional<Bytes> got = extract(path, name, nullptr);
        ASSERT_TRUE(got.has_value()) << name;
        EXPECT_EQ(*got, data);
    }
    EXPECT_FALSE(extract(path, "Scenes/stem", nullptr).has_value());
    std::remove(path.c_str());
}

TEST(Encryption, WrongPasswordFailsAtTheCrc) {
    const Bytes data = textData(3000, 50);
    const std::string path = archivePath("password");
    for (bool store : {false, true}) {
        writeFile(path, rarpack::packArchive({{"m", data}}, options(AudioChoice::Auto, "wQ4eL8", false, store)));
        EXPECT_FALSE(extract(path, "m", "wQ4eL9").has_value());
        EXPECT_EQ(lastExtractFailure(), ExtractFailure::crcMismatch);
        EXPECT_FALSE(extract(path, "m", nullptr).has_value());
        EXPECT_TRUE(extract(path, "m", "wQ4eL8").has_value());
    }
    std::remove(path.c_str());
}

TEST(RealData, MembersOfRealArchivesRepack) {
    // Bytes that came out of archives of the real RAR 2.x tool, through our packer in
    // every mode and back.
    const std::filesystem::path folder =
        std::filesystem::path(MEADOW_REAL_RAR_DIR) / "zx-spectrum-instapack" / "expected-members";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no real archives at " << folder;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<Bytes> contents;
    for (const auto& file : files) {
        FILE* f = std::fopen(file.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        Bytes bytes;
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
        std::fclose(f);
        contents.push_back(std::move(bytes));
    }
    std::vector<PackMember> members;
    for (size_t i = 0; i < contents.size(); ++i)
        members.push_back({"real/" + files[i].filename().string(), contents[i]});
    ASSERT_FALSE(members.empty());
    roundTrip("real", members, options(AudioChoice::Auto));
    roundTrip("realSolid", members, options(AudioChoice::Auto, "wQ4eL8", true));
}

}  // namespace
