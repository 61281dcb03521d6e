// Archive assembly: marker, main header, one file header per member, packed data.
#include "rarWriter.h"

#include "Rar/rarFormat.h"

#include <cstring>

namespace rarpack {
namespace {

// Written as the version byte of each file header.
constexpr uint8_t kVersion20 = 20;

// Little-endian, low byte first, so 0x1234 goes out as 0x34 then 0x12. Only the low 16 bits of v
// are written.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// Low half first, then high half, so the four bytes come out least significant first.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// HEAD_CRC covers everything after itself.
void sealHeader(std::vector<uint8_t>& out, size_t headerStart) {
    // The two bytes skipped are the CRC field itself, which each caller reserves with a zero
    // placeholder. The CRC runs to the current end of out, so the header must be complete and its
    // packed data not yet appended.
    uint32_t crc = rar::crc32(out.data() + headerStart + 2, out.size() - headerStart - 2);
    // Only the low 16 bits of the CRC32 go into the field.
    out[headerStart] = uint8_t(crc);
    out[headerStart + 1] = uint8_t(crc >> 8);
}

// Zero-padded to whole cipher blocks, each member from freshly derived keys.
std::vector<uint8_t> encrypt(std::vector<uint8_t> data, const std::string& password) {
    // Rounds up to a multiple of 16. 17 bytes become 32, 16 stay 16, and 0 stays 0 and gets no
    // block.
    data.resize((data.size() + 15) / 16 * 16, 0);
    rar::Cipher20 cipher;
    // Each call sets up a new cipher, so every member starts from the same key state and does not
    // depend on earlier members.
    rar::setCipherKey(cipher, password.c_str());
    for (size_t i = 0; i < data.size(); i += 16) rar::encryptBlock(cipher, data.data() + i);
    return data;
}

// The compression stage's result for one member. bytes holds a packed stream only when compressed
// is true; otherwise it is filled with the raw data later.
struct PackedMember {
    std::vector<uint8_t> bytes;
    bool compressed = false;
};

}  // namespace

std::vector<uint8_t> packArchive(const std::vector<PackMember>& members, const PackOptions& options) {
    // One entry per member, uncompressed and empty by default, so stored, empty and directory
    // members need no work here.
    std::vector<PackedMember> packed(members.size());
    if (!options.store) {
        if (options.solid) {
            // One decoder session over every member with data. Empty members are stored:
            // the decoder would have nothing to carry for them.
            std::vector<std::span<const uint8_t>> spans;
            std::vector<size_t> indices;
            for (size_t i = 0; i < members.size(); ++i) {
                if (members[i].data.empty()) continue;
                spans.push_back(members[i].data);
                indices.push_back(i);
            }
            // One stream comes back per span, in order, and indices maps stream j back to its
            // member. No size comparison is made here, so every nonempty member of a solid set is
            // compressed.
            std::vector<std::vector<uint8_t>> streams = compressMembers(spans, options.audio);
            for (size_t j = 0; j < indices.size(); ++j) {
                packed[indices[j]].bytes = std::move(streams[j]);
                packed[indices[j]].compressed = true;
            }
        } else {
            for (size_t i = 0; i < members.size(); ++i) {
                if (members[i].data.empty()) continue;
                // Each member gets a session of its own, so no window or table state carries
                // between members.
                std::vector<std::vector<uint8_t>> streams = compressMembers({members[i].data}, options.audio);
                // Data that does not shrink is stored as it is.
                if (streams[0].size() < members[i].data.size()) {
                    packed[i].bytes = std::move(streams[0]);
                    packed[i].compressed = true;
                }
            }
        }
    }

    // The marker comes first, and the main header begins right after it.
    std::vector<uint8_t> out(rar::kMarker, rar::kMarker + sizeof(rar::kMarker));
    size_t mainStart = out.size();
    put16(out, 0);
    out.push_back(rar::kTypeMain);
    put16(out, options.solid ? rar::kMainFlagSolid : 0);
    // Header size 13: CRC 2, type 1, flags 2 and size 2, plus the six zero bytes written next.
    put16(out, 13);
    put16(out, 0);
    put32(out, 0);
    sealHeader(out, mainStart);

    const bool encrypted = !options.password.empty();
    bool compressedBefore = false;  // the decoder state a solid member continues
    for (size_t i = 0; i < members.size(); ++i) {
        const PackMember& member = members[i];
        PackedMember& p = packed[i];
        // Stored members get their raw bytes only here, after the compression stage.
        if (!p.compressed) p.bytes.assign(member.data.begin(), member.data.end());
        // Encryption runs on the bytes after compression. The padded length becomes the packed
        // size, while the unpacked size and the CRC still describe the original data.
        if (encrypted) p.bytes = encrypt(std::move(p.bytes), options.password);

        std::string name = member.name;
        for (char& c : name) {
            if (c == '/' && !member.nameAsStored) c = '\\';
        }
        uint16_t flags = rar::kFlagHasData;
        if (member.directory) flags |= rar::kFlagDirectory;
        if (encrypted) flags |= rar::kFlagEncrypted;
        // The solid flag needs an earlier compressed member to continue from. With members empty,
        // X and Y in a solid set, the empty one is stored, X starts the session without the flag,
        // and only Y carries it.
        if (options.solid && compressedBefore) flags |= rar::kFlagSolid;
        compressedBefore = compressedBefore || p.compressed;

        size_t start = out.size();
        put16(out, 0);
        out.push_back(rar::kTypeFile);
        put16(out, flags);
        // The fixed fields sum to 32 bytes (2+1+2+2+4+4+1+4+4+1+1+2+4), and the name follows them.
        put16(out, uint32_t(32 + name.size()));
        put32(out, uint32_t(p.bytes.size()));
        put32(out, uint32_t(member.data.size()));
        out.push_back(0);  // HOST_OS: MS-DOS
        // CRC of the member's original data, whatever the method or encryption.
        put32(out, rar::crc32(member.data.data(), member.data.size()));
        put32(out, member.dosTime);
        out.push_back(kVersion20);
        out.push_back(p.compressed ? rar::kMethodNormal : rar::kMethodStored);
        put16(out, uint32_t(name.size()));
        // Directory entries get bit 0x10 added to the caller's attributes.
        put32(out, member.directory ? member.attributes | 0x10 : member.attributes);
        out.insert(out.end(), name.begin(), name.end());
        // Sealed before the data goes in, because sealHeader hashes up to the end of out.
        sealHeader(out, start);
        out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    }
    return out;
}

}  // namespace rarpack
