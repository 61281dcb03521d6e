// Test helpers: RAR 2.x archives and RAR 2.0 bit streams made by hand, so that tests can
// reach cases our packer never writes (damaged tables, wrapping matches, audio mode).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rartest {

using Bytes = std::vector<uint8_t>;

struct Member {
    std::string name;
    Bytes packed;  // data as stored in the archive
    uint32_t unpackedSize = 0;
    uint32_t fileCrc = 0;
    uint8_t method = 0x30;    // 0x30 stored, 0x33 compressed
    uint16_t flags = 0x8000;  // file header flags (0x8000 always: data follows)
    uint8_t version = 20;     // UNP_VER
};

// A stored member holding exactly `content`.
Member storedMember(const std::string& name, const Bytes& content);
// A stored member encrypted with the 2.0 cipher (data padded to whole 16-byte blocks).
Member encryptedStoredMember(const std::string& name, const Bytes& content, const char* password);
// A compressed member whose packed stream is `stream` and whose content is `content`.
Member compressedMember(const std::string& name, const Bytes& stream, const Bytes& content);

// The whole archive: marker ("Rar!..." or "Marten!"), main header, then the members.
Bytes buildArchive(const std::vector<Member>& members, uint16_t mainFlags = 0, bool martenMarker = false);

// Writes bytes to a fresh file under the test temp folder; the name ends in `suffix`.
std::string writeTempFile(const Bytes& bytes, const std::string& suffix = ".rar");

Bytes toBytes(const std::string& text);
uint32_t crcOf(const Bytes& bytes);

// Writes bits most significant first, as the decoder reads them.
class BitWriter {
public:
    void put(uint32_t value, int bitCount);
    Bytes finish();  // pads the last byte and a few spare bytes with zero bits

private:
    Bytes bytes_;
    uint32_t accumulator_ = 0;
    int used_ = 0;
};

// A RAR 2.0 LZ stream built symbol by symbol, with the content it must decode to
// computed independently (plain LZ77 over a zero-filled history).
class LzStreamBuilder {
public:
    // Starts with a table definition giving every literal-table symbol 9 bits, every
    // distance symbol 6 bits and every repeat-length symbol 5 bits. A solid member's
    // stream continues those tables (withTables false) over the window's `history`.
    explicit LzStreamBuilder(bool withTables = true, Bytes history = {});

    void literal(uint8_t byte);
    void match(uint32_t length, uint32_t distance);  // length 3..260, distance 1..1048576
    void repeatLastMatch();                          // symbol 256

    const Bytes& content() const { return content_; }  // history included
    Bytes newContent() const { return Bytes(content_.begin() + long(historySize_), content_.end()); }
    Bytes finish() { return bits_.finish(); }
    BitWriter& bits() { return bits_; }

private:
    void copy(uint32_t length, uint32_t distance);

    BitWriter bits_;
    Bytes content_;
    size_t historySize_ = 0;
    uint32_t lastLength_ = 0;
    uint32_t lastDistance_ = 0;
};

// A table definition: header bits (audio flag, keep-old flag clear, channels - 1 in audio
// mode), then every length sent as its own 5-bit bit-length code (no runs).
void writeTableDefinition(BitWriter& bits, const std::vector<uint8_t>& lengths, bool audio, int channels = 1);

// Canonical code of `symbol` for the given lengths, most significant bit first.
struct Code {
    uint32_t value;
    int length;
};
Code canonicalCode(const std::vector<uint8_t>& lengths, uint32_t symbol);

// One extractArchiveMember call; frees the buffer on destruction.
struct Extraction {
    Extraction(const std::string& archivePath, const std::string& member, const char* password = nullptr);
    ~Extraction();
    Extraction(const Extraction&) = delete;
    Extraction& operator=(const Extraction&) = delete;
    Bytes bytes() const { return data ? Bytes(data, data + size) : Bytes(); }

    int ok = 0;
    uint8_t* data = nullptr;
    uint32_t size = 0;
};

}  // namespace rartest
