// The show's loading on a damaged Data.rar: the real archive, mutated in many fixed ways
// (bit flips, truncations, zeroed runs, duplicated spans), read by the show's own set-up
// and music player. Nothing may crash or read astray (the sanitizer build runs this too);
// what is read must be exactly what the generators wrote, what is not is left empty and
// named once, and the show's scene goes on running over whatever was left.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Show/sceneFrame.h"
#include "Show/timeline.h"
#include "Sound/Sound.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Where one member lies in the archive: its file header, then its packed data.
struct MemberSpan {
    std::string name;  // as the show names it, "Scenes/stem.obj"
    size_t header;     // first byte of the file header
    size_t data;       // first byte of the packed data
    size_t end;        // one past the last byte of the packed data
};

uint32_t le(const Bytes& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<size_t>(i)];
    return value;
}

// The block walk of RAR 2.x, on the intact archive: marker, main header, file headers
// (HEAD_SIZE at +5, PACK_SIZE at +7, NAME_SIZE at +26, the name at +32).
std::vector<MemberSpan> memberSpans(const Bytes& archive) {
    std::vector<MemberSpan> members;
    size_t at = 7;
    while (at + 7 <= archive.size()) {
        const uint8_t type = archive[at + 2];
        const size_t headSize = le(archive, at + 5, 2);
        const bool hasData = (le(archive, at + 3, 2) & 0x8000) != 0;
        const size_t addSize = hasData ? le(archive, at + 7, 4) : 0;
        if (type == 0x74) {
            std::string name(reinterpret_cast<const char*>(&archive[at + 32]), le(archive, at + 26, 2));
            std::replace(name.begin(), name.end(), '\\', '/');
            members.push_back({name, at, at + headSize, at + headSize + addSize});
        }
        at += headSize + addSize;
    }
    return members;
}

// splitmix64: the same mutations on every run and every machine.
class Sequence {
public:
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t below(size_t limit) { return limit == 0 ? 0 : static_cast<size_t>(next() % limit); }
    size_t inside(size_t from, size_t to) { return from + below(to - from); }  // from <= result < to

private:
    uint64_t state = 0x6D656164;
};

struct Mutation {
    std::string what;
    Bytes bytes;
    size_t firstChange;      // bytes before this one are as in the intact archive
    int damagedMember = -1;  // changed in place inside this member's packed data only
};

std::vector<Mutation> mutationsOf(const Bytes& intact, const std::vector<MemberSpan>& members) {
    std::vector<Mutation> out;
    Sequence random;
    const size_t size = intact.size();

    // Whether an in-place change touched only one member's packed data, short of its last
    // blocks: their cipher padding and the stream's last spare bits are never used.
    const auto insideData = [&](size_t from, size_t to) {
        for (size_t m = 0; m < members.size(); ++m)
            if (from >= members[m].data && to + 32 <= members[m].end) return static_cast<int>(m);
        return -1;
    };
    const auto flip = [&](size_t at, int bit) {
        Mutation mutation{"bit " + std::to_string(bit) + " of byte " + std::to_string(at), intact, at, -1};
        mutation.bytes[at] ^= static_cast<uint8_t>(1u << bit);
        mutation.damagedMember = insideData(at, at + 1);
        out.push_back(std::move(mutation));
    };
    const auto truncate = [&](size_t length) {
        out.push_back({"cut to " + std::to_string(length) + " bytes",
                       Bytes(intact.begin(), intact.begin() + static_cast<std::ptrdiff_t>(length)), length});
    };
    const auto zero = [&](size_t at, size_t length) {
        length = std::min(length, size - at);
        Mutation mutation{"zeroed " + std::to_string(length) + " at " + std::to_string(at), intact, at, -1};
        std::fill_n(mutation.bytes.begin() + static_cast<std::ptrdiff_t>(at), length, 0);
        const auto changed = [&](size_t i) { return intact[i] != 0; };
        size_t first = at;
        while (first < at + length && !changed(first)) ++first;
        if (first == at + length) return;  // already zero: nothing changed
        mutation.firstChange = first;
        mutation.damagedMember = insideData(at, at + length);
        out.push_back(std::move(mutation));
    };
    const auto duplicate = [&](size_t from, size_t length, size_t at) {
        length = std::min(length, size - from);
        Mutation mutation{"copy of " + std::to_string(length) + " from " + std::to_string(from) + " put at " +
                              std::to_string(at),
                          intact, at, -1};
        const Bytes span(intact.begin() + static_cast<std::ptrdiff_t>(from),
                         intact.begin() + static_cast<std::ptrdiff_t>(from + length));
        mutation.bytes.insert(mutation.bytes.begin() + static_cast<std::ptrdiff_t>(at), span.begin(), span.end());
        out.push_back(std::move(mutation));
    };

    // The marker and the main header.
    for (size_t at : {size_t{0}, size_t{3}, size_t{6}, size_t{9}, size_t{12}, size_t{16}})
        flip(at, static_cast<int>(at % 8));
    for (size_t length : {size_t{0}, size_t{6}, size_t{7}, size_t{19}, size_t{20}}) truncate(length);
    zero(0, 7);
    zero(7, 13);
    // Every member: its header fields (flags, sizes, CRC, method, name), its data, its edges.
    for (const MemberSpan& member : members) {
        for (size_t offset : {size_t{3}, size_t{7}, size_t{11}, size_t{16}, size_t{25}, size_t{26}, size_t{33}})
            flip(member.header + offset, static_cast<int>(random.below(8)));
        for (int i = 0; i < 5; ++i) flip(random.inside(member.data, member.end), static_cast<int>(random.below(8)));
        flip(member.end - 1, 0);
        truncate(member.header + 1);
        truncate(member.data + 1);
        truncate(random.inside(member.data, member.end));
        truncate(member.end - 1);
        zero(random.inside(member.data, std::max(member.data + 1, member.end - 64)), 1 + random.below(64));
        zero(member.header, member.data - member.header);
        zero(random.inside(member.header, member.data), 4);
        duplicate(random.inside(member.data, member.end), 1 + random.below(256),
                  random.inside(member.data, member.end));
        duplicate(member.header, member.data - member.header, member.header);  // the header twice
    }
    // Anywhere at all.
    for (int i = 0; i < 12; ++i) {
        flip(random.below(size), static_cast<int>(random.below(8)));
        zero(random.below(size), 1 + random.below(512));
        duplicate(random.below(size), 1 + random.below(4096), random.below(size));
    }
    return out;
}

// FNV-1a over a list's bytes.
template <typename T>
uint64_t digestOf(const std::vector<T>& list, uint64_t hash = 1469598103934665603ull) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(list.data());
    for (size_t i = 0; i < list.size() * sizeof(T); ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

uint64_t meshDigest(const Mesh& mesh) {
    std::vector<Vec3> positions, normals;
    std::vector<uint32_t> indices;
    std::vector<Vec2> texCoords;
    mesh.getVertices(positions);
    mesh.getNormals(normals);
    mesh.getIndices(indices);
    mesh.getTexCoords(texCoords);
    return digestOf(texCoords, digestOf(indices, digestOf(normals, digestOf(positions))));
}

bool meshEmpty(const Mesh& mesh) {
    std::vector<Vec3> positions;
    std::vector<uint32_t> indices;
    mesh.getVertices(positions);
    mesh.getIndices(indices);
    return positions.empty() && indices.empty();
}

// What the show's loading made of one archive: per member (the show's asset order), whether it was
// read and a digest of what it holds.
struct Loaded {
    std::vector<std::string> members;
    std::vector<bool> read;
    std::vector<uint64_t> digests;
    std::vector<std::string> problems;
};

Loaded loadLikeTheShow(MusicPlayer& music) {
    Show show;
    prepareShow(show, false);
    const bool musicRead = music.load(kShowMusicPath, show.archives);

    const Mesh* meshes[] = {&show.stemMesh, &show.leavesMesh, &show.groundMesh, &show.cloudMesh,
                            &show.cornMesh, &show.ashesMesh,  &show.leafMesh};
    const char* meshMembers[] = {"Scenes/stem.obj", "Scenes/leaves.obj", "Scenes/ground.obj", "Scenes/cloud.obj",
                                 "Scenes/korn.obj", "Scenes/ashes.obj",  "Scenes/leave.obj"};
    Loaded loaded;
    std::set<std::string> named;
    for (const UnreadableAsset& asset : show.unreadable) {
        const std::string path = asset.path;
        if (path.rfind("Data.rar://", 0) != 0) loaded.problems.push_back("not an asset of Data.rar: " + path);
        if (asset.reason == nullptr || *asset.reason == '\0') loaded.problems.push_back("no reason for " + path);
        if (!named.insert(path.substr(11)).second) loaded.problems.push_back("named twice: " + path);
    }
    for (size_t i = 0; i < std::size(meshes); ++i) {
        const bool read = named.count(meshMembers[i]) == 0;
        loaded.members.push_back(meshMembers[i]);
        loaded.read.push_back(read);
        loaded.digests.push_back(meshDigest(*meshes[i]));
        if (!read && !meshEmpty(*meshes[i])) loaded.problems.push_back(std::string("not emptied: ") + meshMembers[i]);
    }
    const std::vector<uint8_t> paint(show.paintImage.begin(), show.paintImage.end());
    const bool paintRead = named.count("Textures/paint.raw") == 0;
    loaded.members.push_back("Textures/paint.raw");
    loaded.read.push_back(paintRead);
    loaded.digests.push_back(digestOf(paint));
    if (!paintRead && std::any_of(paint.begin(), paint.end(), [](uint8_t texel) { return texel != 0; }))
        loaded.problems.push_back("the unread paint image is not black");
    loaded.members.push_back("Sounds/laubwald.xm");
    loaded.read.push_back(musicRead);
    loaded.digests.push_back(0);

    // The show goes on over whatever was read: a few frames of its simulation in each act
    // that uses the meshes (rain from the cloud, fire along the stem, smoke).
    for (double t : {kRainStart + 1, kFireStart + 1.5, kSmokeStart + 1}) {
        advanceScene(show, t, 0.5);
        applyFireRules(show, t);
    }
    return loaded;
}

class DamagedArchive : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);  // the music player needs no sound card
        intact = readFile(fs::path(MEADOW_BINARY_DIR) / "Data.rar");
        if (intact.empty()) GTEST_SKIP() << "Data.rar is not built";
        home = fs::current_path();
        folder = home / "damagedArchive";
        fs::create_directories(folder);
        fs::current_path(folder);  // the show reads "Data.rar" from the current folder
    }
    void TearDown() override {
        if (!home.empty()) fs::current_path(home);
    }

    Bytes intact;
    fs::path home, folder;
};

TEST_F(DamagedArchive, TheShowReadsWhatIsIntactAndNamesWhatIsNot) {
    const std::vector<MemberSpan> members = memberSpans(intact);
    ASSERT_EQ(members.size(), 9u);

    MusicPlayer music;  // on SDL's dummy driver: silent, and loading is all it does here
    writeFile("Data.rar", intact);
    const Loaded reference = loadLikeTheShow(music);
    ASSERT_TRUE(reference.problems.empty()) << reference.problems[0];
    ASSERT_EQ(reference.members.size(), members.size());
    for (size_t m = 0; m < members.size(); ++m) {
        ASSERT_EQ(reference.members[m], members[m].name) << "the show reads the members in archive order";
        ASSERT_TRUE(reference.read[m]) << members[m].name;
    }

    const std::vector<Mutation> mutations = mutationsOf(intact, members);
    size_t unreadableSeen = 0;
    for (const Mutation& mutation : mutations) {
        SCOPED_TRACE(mutation.what);
        writeFile("Data.rar", mutation.bytes);
        const Loaded loaded = loadLikeTheShow(music);
        for (const std::string& problem : loaded.problems) ADD_FAILURE() << problem;
        for (size_t m = 0; m < members.size(); ++m) {
            if (loaded.read[m]) {
                EXPECT_EQ(loaded.digests[m], reference.digests[m]) << members[m].name << " read, but not as written";
            } else {
                ++unreadableSeen;
                // Damage never reaches back: a member wholly before it reads as ever.
                EXPECT_GT(members[m].end, mutation.firstChange) << members[m].name << " unread";
            }
            // Damage inside one member's data costs that member and no other.
            if (mutation.damagedMember >= 0) {
                EXPECT_EQ(loaded.read[m], static_cast<int>(m) != mutation.damagedMember) << members[m].name;
            }
        }
    }
    std::printf("%zu mutations of Data.rar, %zu members left unread in all\n", mutations.size(), unreadableSeen);
}

// Runs the show's executable in the current folder on `archive`: its exit status and
// what it wrote on standard error.
int runShowOn(const Bytes& archive, std::string& errors) {
    writeFile("Data.rar", archive);
    const int status = std::system("'" MEADOW_BINARY_DIR "/meadow' --capture capture --fps 1 --from 0 --to 0 "
                                   ">stdout.txt 2>stderr.txt");
    const Bytes text = readFile("stderr.txt");
    errors.assign(text.begin(), text.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DamagedArchive, TheShowSaysInOneLineWhichMemberItCouldNotRead) {
    const std::vector<MemberSpan> members = memberSpans(intact);
    ASSERT_EQ(members.size(), 9u);
    for (const MemberSpan& member : {members.front(), members[7], members.back()}) {
        SCOPED_TRACE(member.name);
        Bytes damaged = intact;
        damaged[(member.data + member.end) / 2] ^= 0x20;
        std::string errors;
        const int status = runShowOn(damaged, errors);
        if (errors.find("no OpenGL window") != std::string::npos) GTEST_SKIP() << errors;
        EXPECT_EQ(status, 0) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find(member.name), std::string::npos) << errors;
        EXPECT_EQ(errors.rfind("meadow: ", 0), 0u) << errors;
    }
}

}  // namespace
