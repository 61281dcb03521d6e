// meadow's RAR 2.x archive writer: stored and compressed (2.0 method, LZ and audio
// modes) members, solid sets and the 2.0 cipher. Used by the meadow-pack tool, the
// tests and the archive benchmark. Pure functions over memory; no I/O, no global state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rarpack {

enum class AudioChoice {
    Auto,  // per stretch of data, whichever of LZ and audio (1, 2 or 4 channels) is smaller
    On,    // audio mode throughout, with the best channel count per stretch
    Off,   // LZ mode only
};

struct PackOptions {
    std::string password;  // empty = no encryption
    bool solid = false;    // one window and table state across all members
    bool store = false;    // no compression at all
    AudioChoice audio = AudioChoice::Auto;
};

// 2026-01-01 00:00:00 as a DOS date and time: a fixed stamp keeps archives reproducible.
inline constexpr uint32_t kFixedDosTime = uint32_t((2026 - 1980) << 9 | 1 << 5 | 1) << 16;

struct PackMember {
    std::string name;                  // "/" is stored as "\", as the DOS tools did
    std::span<const uint8_t> data;     // must stay valid during packArchive
    uint32_t dosTime = kFixedDosTime;  // FTIME: DOS date << 16 | DOS time
    uint32_t attributes = 0x20;        // ATTR: DOS attributes (0x20 archive, 0x01 read-only)
    bool directory = false;            // a folder entry (no data)
    bool nameAsStored = false;         // keep the name's bytes exactly, "/" included
};

// The complete archive file. Identical inputs give identical bytes.
std::vector<uint8_t> packArchive(const std::vector<PackMember>& members, const PackOptions& options);

// Compressed streams of one decoder session (a solid set, or a single member): one packed
// stream per member, each member continuing the previous one's window and tables. Not
// padded for encryption. Exposed for the tests.
std::vector<std::vector<uint8_t>> compressMembers(const std::vector<std::span<const uint8_t>>& members,
                                                  AudioChoice audio);

}  // namespace rarpack
