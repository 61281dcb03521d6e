// Archives and bit streams written by hand for the reader's tests.
#include "Tests/Rar/rarTestArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <utility>

#include "Rar/rarFormat.h"
#include "Rar/rarReader.h"
#include "Tests/Support/scratchFolder.h"

namespace rartest {
namespace {

// Little-endian, low byte first; bits above the low 16 are dropped.
void put16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// Low half first, so 32-bit fields are little-endian as well.
void put32(Bytes& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

using rar::kDistanceSlotBase;
using rar::kDistanceSlotBits;
using rar::kLengthSlotBase;
using rar::kLengthSlotBits;

}  // namespace

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
uint32_t crcOf(const Bytes& bytes) { return rar::crc32(bytes.data(), bytes.size()); }

// Packed bytes equal the content, so PACK_SIZE and UNP_SIZE match and FILE_CRC covers exactly the
// content.
Member storedMember(const std::string& name, const Bytes& content) {
    Member m;
    m.name = name;
    m.packed = content;
    m.unpackedSize = uint32_t(content.size());
    m.fileCrc = crcOf(content);
    return m;
}

// Sets header flag 0x0004 beside the default 0x8000 and zero-pads to whole 16-byte blocks, e.g. 17
// bytes to (17 + 15) / 16 * 16 = 32 and 0 bytes to none; fileCrc and unpackedSize stay those of
// the unpadded content.
Member encryptedStoredMember(const std::string& name, const Bytes& content, const char* password) {
    Member m = storedMember(name, content);
    m.flags |= 0x0004;
    m.packed.resize((content.size() + 15) / 16 * 16, 0);
    rar::Cipher20 cipher;
    rar::setCipherKey(cipher, password);
    // Blocks are encrypted in place in order, with one cipher object keyed only from this
    // password.
    for (size_t i = 0; i < m.packed.size(); i += 16) rar::encryptBlock(cipher, m.packed.data() + i);
    return m;
}

// The stream is stored untouched under method 0x33; size and CRC come from content, so the two
// must agree for extraction to succeed.
Member compressedMember(const std::string& name, const Bytes& stream, const Bytes& content) {
    Member m;
    m.name = name;
    m.packed = stream;
    m.unpackedSize = uint32_t(content.size());
    m.fileCrc = crcOf(content);
    m.method = 0x33;
    return m;
}

// Writes the 7-byte marker, then each header as a 2-byte HEAD_CRC followed by the header bytes;
// the main header is 2 + 11 = 13 bytes, which is its HEAD_SIZE, so the first file header starts at
// 20.
Bytes buildArchive(const std::vector<Member>& members, uint16_t mainFlags, bool martenMarker) {
    Bytes out = martenMarker ? toBytes("Marten!") : Bytes{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    Bytes main;
    main.push_back(0x73);
    put16(main, mainFlags);
    put16(main, 13);
    put16(main, 0);
    put32(main, 0);
    // HEAD_CRC is the low 16 bits of CRC-32 over the header bytes after the CRC field.
    put16(out, rar::crc32(main.data(), main.size()) & 0xFFFF);
    out.insert(out.end(), main.begin(), main.end());
    for (const Member& m : members) {
        Bytes h;
        h.push_back(0x74);
        put16(h, m.flags);
        // HEAD_SIZE counts 2 CRC bytes, 30 fixed bytes and the name, e.g. 33 for "m".
        put16(h, uint32_t(32 + m.name.size()));
        put32(h, uint32_t(m.packed.size()));
        put32(h, m.unpackedSize);
        h.push_back(0);  // MS-DOS
        put32(h, m.fileCrc);
        put32(h, 0x2A8C6A21);  // a DOS time
        h.push_back(m.version);
        h.push_back(m.method);
        put16(h, uint32_t(m.name.size()));
        put32(h, 0x20);
        h.insert(h.end(), m.name.begin(), m.name.end());
        put16(out, rar::crc32(h.data(), h.size()) & 0xFFFF);
        out.insert(out.end(), h.begin(), h.end());
        // Packed data follows its header directly, and the next header follows the data with no
        // padding.
        out.insert(out.end(), m.packed.begin(), m.packed.end());
    }
    return out;
}

// The atomic counter gives every call its own file name, also across threads; if the file cannot
// be opened, the path is still returned with no file written.
std::string writeTempFile(const Bytes& bytes, const std::string& suffix) {
    static std::atomic<int> counter{0};
    const std::string path = testsupport::scratchPath("archive_" + std::to_string(counter++) + suffix);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

// Appends value's low bitCount bits most significant first, flushing each full byte; e.g. put(5,
// 4) appends 0101.
void BitWriter::put(uint32_t value, int bitCount) {
    for (int i = bitCount - 1; i >= 0; --i) {
        accumulator_ = accumulator_ << 1 | ((value >> i) & 1);
        if (++used_ == 8) {
            bytes_.push_back(uint8_t(accumulator_));
            accumulator_ = 0;
            used_ = 0;
        }
    }
}

// Zero-pads the partial byte, then adds 4 zero bytes behind the stream.
Bytes BitWriter::finish() {
    if (used_ != 0) put(0, 8 - used_);
    Bytes out = bytes_;
    out.resize(out.size() + 4, 0);
    return out;
}

// Lengths are taken mod 16 and length 0 gets no code; the first code of each length is the first
// code of the one before plus its count, shifted left by one, and codes of one length go in symbol
// order, so lengths {1, 1} give symbols 0 and 1 the codes 0 and 1.
Code canonicalCode(const std::vector<uint8_t>& lengths, uint32_t symbol) {
    uint32_t count[16] = {};
    for (uint8_t l : lengths) ++count[l & 15];
    count[0] = 0;
    uint32_t first[16] = {};
    uint32_t code = 0;
    for (int l = 1; l < 16; ++l) {
        code = (code + count[l - 1]) << 1;
        first[l] = code;
    }
    const int length = lengths[symbol] & 15;
    uint32_t value = first[length];
    for (uint32_t s = 0; s < symbol; ++s)
        if ((lengths[s] & 15) == length) ++value;
    return {value, length};
}

// All 19 bit-length codes get 5 bits, so canonical code k is symbol k, and each length l from 0 to
// 15 goes out as l on 5 bits.
void writeTableDefinition(BitWriter& bits, const std::vector<uint8_t>& lengths, bool audio, int channels) {
    bits.put(audio ? 1 : 0, 1);
    bits.put(0, 1);  // previous lengths are not kept
    if (audio) bits.put(uint32_t(channels - 1), 2);
    for (int i = 0; i < 19; ++i) bits.put(5, 4);  // 19 codes of 5 bits: code k is symbol k
    for (uint8_t l : lengths) bits.put(l, 5);
}

LzStreamBuilder::LzStreamBuilder(bool withTables, Bytes history) : content_(std::move(history)) {
    historySize_ = content_.size();
    if (!withTables) return;
    // 374 lengths: 298 literal-table symbols at 9 bits, 48 distance symbols at 6 bits, 28
    // repeat-length symbols at 5 bits; with all 298 the same length, symbol s has the 9-bit code
    // s.
    std::vector<uint8_t> lengths(298 + 48 + 28, 5);
    std::fill(lengths.begin(), lengths.begin() + 298, 9);
    std::fill(lengths.begin() + 298, lengths.begin() + 298 + 48, 6);
    writeTableDefinition(bits_, lengths, false);
}

// Copies byte by byte so overlapping sources repeat, and reads before the start of content give
// zero; e.g. after "x", copy(10, 1) appends ten x.
void LzStreamBuilder::copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; ++i) {
        const size_t at = content_.size();
        content_.push_back(distance <= at ? content_[at - distance] : 0);
    }
    lastLength_ = length;
    lastDistance_ = distance;
}

// A literal's symbol is the byte itself, on 9 bits.
void LzStreamBuilder::literal(uint8_t byte) {
    bits_.put(byte, 9);
    content_.push_back(byte);
}

// Index of the last slot whose base is not above value.
template <size_t N>
int slotOf(const rar::SlotBases<N>& bases, uint32_t value) {
    int slot = 0;
    while (slot + 1 < int(N) && bases.value[slot + 1] <= value) ++slot;
    return slot;
}

// Sends length minus 3, one less again for distance 8192 or more and once more for 262144 or more;
// e.g. match(40, 9000) sends 36 and match(260, 300000) sends 255.
void LzStreamBuilder::match(uint32_t length, uint32_t distance) {
    // Long distances lengthen the match implicitly.
    const uint32_t sent = length - (distance >= 8192) - (distance >= 262144) - 3;
    const int lengthSlot = slotOf(kLengthSlotBase, sent);
    bits_.put(uint32_t(270 + lengthSlot), 9);
    bits_.put(sent - kLengthSlotBase.value[lengthSlot], kLengthSlotBits[lengthSlot]);
    // The distance goes out as distance - 1: its slot on 6 bits, then the offset within the slot
    // on that slot's extra bits.
    const int distanceSlot = slotOf(kDistanceSlotBase, distance - 1);
    bits_.put(uint32_t(distanceSlot), 6);
    bits_.put(distance - 1 - kDistanceSlotBase.value[distanceSlot], kDistanceSlotBits[distanceSlot]);
    copy(length, distance);
}

// Symbol 256 replays the last match's length and distance; before any match both are zero and copy
// adds nothing.
void LzStreamBuilder::repeatLastMatch() {
    bits_.put(256, 9);
    copy(lastLength_, lastDistance_);
}

// ok takes extractArchiveMember's int result; data and size receive its buffer and length.
Extraction::Extraction(const std::string& archivePath, const std::string& member, const char* password) {
    ok = extractArchiveMember(&data, &size, member.c_str(), archivePath.c_str(), password);
}

// Frees the buffer extractArchiveMember returned; std::free does nothing when data is null.
Extraction::~Extraction() { std::free(data); }

}  // namespace rartest
