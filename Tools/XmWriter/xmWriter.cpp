// Writes XM modules from XmSongDesc (see xmWriter.h for the layout it produces).
#include "XmWriter/xmWriter.h"

#include <cstdio>

namespace {

constexpr uint32_t kSongHeaderSize = 276;        // from offset 60: patterns start at 336
constexpr uint32_t kInstrumentHeaderSize = 263;  // with the sample fields and 22 reserved bytes
constexpr uint32_t kShortInstrumentHeaderSize = 29;
constexpr uint32_t kSampleHeaderSize = 40;

struct ByteSink {
    std::vector<uint8_t>& bytes;
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        // Each value is split into low and high halves, so u16 and u32 write little-endian; for
        // example u16(0x0104) appends 04 then 01.
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void text(const std::string& s, size_t width) {  // space-free, zero-padded, cut to width
        // Writes exactly `width` bytes: longer strings are cut, and shorter ones are filled with
        // zero bytes.
        for (size_t i = 0; i < width; ++i) u8(i < s.size() ? uint8_t(s[i]) : 0);
    }
    void raw(const std::vector<uint8_t>& data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
};

bool cellIsEmpty(const XmCell& c) {
    return c.note == 0 && c.instrument == 0 && c.volume == 0 && c.effect == 0 && c.parameter == 0;
}

// The usual packing: a mask byte and the non-zero fields, or the plain five bytes when all
// are present (a plain cell's first byte is the note, so it must not have bit 7 set).
void packCell(const XmCell& c, std::vector<uint8_t>& out) {
    // The array order matches the mask bits: note is bit 0, instrument bit 1, volume bit 2, effect
    // bit 3 and parameter bit 4.
    const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.parameter};
    uint8_t mask = 0x80;
    for (int i = 0; i < 5; ++i)
        if (fields[i] != 0) mask |= uint8_t(1u << i);
    // 0x9F is bit 7 plus all five field bits. Only that case is written plain; for example, the
    // cell {49,1,0,0,0} packs as 0x83, 49, 1 (three bytes), and an all-zero cell packs as the
    // single byte 0x80.
    if (mask == 0x9F && c.note < 0x80) {
        out.insert(out.end(), fields, fields + 5);
        return;
    }
    out.push_back(mask);
    for (int i = 0; i < 5; ++i)
        if (fields[i] != 0) out.push_back(fields[i]);
}

void writeEnvelopePoints(ByteSink& sink, const XmEnvelopeDesc& envelope) {
    // Always 12 slots of 4 bytes (48 bytes per envelope), whatever the point count; unused slots
    // are zero, and the real count is written later in the header.
    for (size_t i = 0; i < 12; ++i) {
        if (i < envelope.points.size()) {
            sink.u16(envelope.points[i].first);
            sink.u16(envelope.points[i].second);
        } else {
            sink.u32(0);
        }
    }
}

// Holds what storeSample derives for one sample: the bytes to store, the loop in bytes rather than
// frames, and the type byte for the sample header.
struct StoredSample {
    std::vector<uint8_t> data;
    uint32_t loopStartBytes = 0;
    uint32_t loopLengthBytes = 0;
    uint8_t type = 0;
};

// When pcm8 is non-empty it wins, even if pcm16 is also set. A sample with both empty stores no
// data and cannot have a loop, because loopLength must be non-zero.
bool storeSample(const XmSampleDesc& s, StoredSample& stored) {
    const bool eightBit = !s.pcm8.empty();
    const size_t frames = eightBit ? s.pcm8.size() : s.pcm16.size();
    // The sum is taken in 64 bits so a large start cannot wrap below the frame count. For example,
    // start 100 and length 400 on 450 frames gives 500 > 450 and is rejected.
    if (s.loopMode != kXmLoopNone && (s.loopLength == 0 || uint64_t(s.loopStart) + s.loopLength > frames)) return false;
    if (s.loopMode > kXmLoopPingPong) return false;
    const uint32_t bytesPerFrame = eightBit ? 1 : 2;
    stored.type = s.loopMode == kXmLoopForward ? kSampleTypeForwardLoop
        : s.loopMode == kXmLoopPingPong        ? kSampleTypePingPongLoop
                                               : 0;
    if (s.loopMode != kXmLoopNone) {
        // Loops are converted to bytes for the header: a 16-bit loop starting at frame 100 is
        // written as 200.
        stored.loopStartBytes = s.loopStart * bytesPerFrame;
        stored.loopLengthBytes = s.loopLength * bytesPerFrame;
    }
    if (s.ogg) {
        if (eightBit || s.pcm16.empty()) return false;
        std::vector<uint8_t> stream;
        if (!encodeVorbisMono(s.pcm16, s.oggRate, s.oggQuality, stream)) return false;
        stored.type |= kSampleType16Bit | kSampleTypeVorbis;
        ByteSink sink{stored.data};
        // The 4-byte prefix is the decoded 16-bit byte count. The header's length field (written
        // from data.size()) covers this prefix plus the stream.
        sink.u32(uint32_t(frames * 2));
        sink.raw(stream);
        return true;
    }
    if (eightBit) {
        int8_t previous = 0;
        // Each byte is the difference from the previous value, starting from 0 and wrapping modulo
        // 256: {10, 12, 5} stores 10, 2, 0xF9.
        for (int8_t v : s.pcm8) {
            stored.data.push_back(uint8_t(v - previous));
            previous = v;
        }
        return true;
    }
    stored.type |= kSampleType16Bit;
    ByteSink sink{stored.data};
    int16_t previous = 0;
    // The same delta coding over 16-bit values, wrapping modulo 65536, with each difference
    // written little-endian.
    for (int16_t v : s.pcm16) {
        sink.u16(uint16_t(v - previous));
        previous = v;
    }
    return true;
}

}  // namespace

XmSampleDesc& XmInstrumentDesc::addSample(std::vector<int16_t> pcm) {
    samples.emplace_back();
    samples.back().pcm16 = std::move(pcm);
    return samples.back();
}

XmSampleDesc& XmInstrumentDesc::addSample8(std::vector<int8_t> pcm) {
    samples.emplace_back();
    samples.back().pcm8 = std::move(pcm);
    return samples.back();
}

XmPatternDesc& XmSongDesc::addPattern(uint16_t rows) {
    patterns.emplace_back();
    XmPatternDesc& pattern = patterns.back();
    pattern.rows = rows;
    // The pattern keeps the channel count from the time it was added; if song.channels changes
    // afterwards, writeXm rejects the pattern because its cell count no longer matches.
    pattern.channels = channels;
    pattern.cells.assign(size_t(rows) * channels, XmCell{});
    return pattern;
}

XmInstrumentDesc& XmSongDesc::addInstrument(std::string instrumentName) {
    instruments.emplace_back();
    instruments.back().name = std::move(instrumentName);
    return instruments.back();
}

bool writeXm(const XmSongDesc& song, std::vector<uint8_t>& out, XmLayout* layout) {
    out.clear();
    // The layout is reset first, so its vectors only hold offsets from this call.
    if (layout) *layout = XmLayout{};
    if (song.channels == 0 || song.channels > 32 || song.orders.size() > 256 || song.patterns.size() > 256 ||
        song.instruments.size() > 128)
        return false;

    ByteSink sink{out};
    // 17 + 20 + 1 + 20 + 2 bytes put the header-size field at offset 60. That size, 276, is 4 for
    // the field itself, 16 for the eight u16 fields and 256 for the order table.
    sink.text("Extended Module: ", 17);
    sink.text(song.name, 20);
    sink.u8(0x1A);
    sink.text("meadow XmWriter", 20);
    sink.u16(0x0104);
    sink.u32(kSongHeaderSize);
    sink.u16(uint16_t(song.orders.size()));
    sink.u16(song.restart);
    sink.u16(song.channels);
    sink.u16(uint16_t(song.patterns.size()));
    sink.u16(uint16_t(song.instruments.size()));
    sink.u16(song.linear ? 1 : 0);
    sink.u16(song.tempo);
    sink.u16(song.bpm);
    // The order table is always 256 bytes; entries past the song length are zero.
    for (size_t i = 0; i < 256; ++i) sink.u8(i < song.orders.size() ? song.orders[i] : 0);

    for (const XmPatternDesc& pattern : song.patterns) {
        // The row count must be in 1..256, and the cells must fill rows × channels exactly.
        if (pattern.rows == 0 || pattern.rows > 256 || pattern.cells.size() != size_t(pattern.rows) * song.channels) {
            out.clear();
            return false;
        }
        std::vector<uint8_t> packed;
        bool empty = true;
        for (const XmCell& cell : pattern.cells) {
            empty = empty && cellIsEmpty(cell);
            packCell(cell, packed);
        }
        if (empty) packed.clear();  // packed size 0 stands for a pattern of empty cells
        if (layout) layout->patternOffsets.push_back(out.size());
        // The 9 counts this length field (4), the packing type byte (1), the row count (2) and the
        // packed size (2).
        sink.u32(9);
        sink.u8(0);
        sink.u16(pattern.rows);
        sink.u16(uint16_t(packed.size()));
        sink.raw(packed);
    }

    for (const XmInstrumentDesc& instrument : song.instruments) {
        if (instrument.samples.size() > 16 || instrument.volumeEnvelope.points.size() > 12 ||
            instrument.panningEnvelope.points.size() > 12) {
            out.clear();
            return false;
        }
        // Every sample of the instrument is converted before any of its bytes are written, so a
        // bad sample is found before the instrument header goes out.
        std::vector<StoredSample> stored(instrument.samples.size());
        for (size_t i = 0; i < stored.size(); ++i) {
            if (!storeSample(instrument.samples[i], stored[i])) {
                out.clear();
                return false;
            }
        }
        const bool fullHeader = !stored.empty() || instrument.fullHeaderWhenEmpty;
        if (layout) layout->instrumentOffsets.push_back(out.size());
        // 263 is the 29-byte short part plus 4 (sample-header size), 96 (keymap), 96 (two
        // envelopes), 2 (point counts), 6 (sustain and loop indices), 2 (types), 4 (vibrato), 2
        // (fadeout) and 22 reserved bytes.
        sink.u32(fullHeader ? kInstrumentHeaderSize : kShortInstrumentHeaderSize);
        sink.text(instrument.name, 22);
        sink.u8(0);
        sink.u16(uint16_t(stored.size()));
        if (fullHeader) {
            sink.u32(kSampleHeaderSize);
            for (uint8_t slot : instrument.keymap) sink.u8(slot);
            writeEnvelopePoints(sink, instrument.volumeEnvelope);
            writeEnvelopePoints(sink, instrument.panningEnvelope);
            // The counts are known to be at most 12, since larger envelopes are rejected above.
            sink.u8(uint8_t(instrument.volumeEnvelope.points.size()));
            sink.u8(uint8_t(instrument.panningEnvelope.points.size()));
            sink.u8(instrument.volumeEnvelope.sustain);
            sink.u8(instrument.volumeEnvelope.loopStart);
            sink.u8(instrument.volumeEnvelope.loopEnd);
            sink.u8(instrument.panningEnvelope.sustain);
            sink.u8(instrument.panningEnvelope.loopStart);
            sink.u8(instrument.panningEnvelope.loopEnd);
            sink.u8(instrument.volumeEnvelope.type);
            sink.u8(instrument.panningEnvelope.type);
            sink.u8(instrument.vibratoType);
            sink.u8(instrument.vibratoSweep);
            sink.u8(instrument.vibratoDepth);
            sink.u8(instrument.vibratoRate);
            sink.u16(instrument.fadeout);
            for (int i = 0; i < 22; ++i) sink.u8(0);
        }
        // All of the instrument's sample headers are written first, then each sample's data in the
        // same order, so header i matches data block i.
        for (size_t i = 0; i < stored.size(); ++i) {
            const XmSampleDesc& s = instrument.samples[i];
            if (layout) layout->sampleHeaderOffsets.push_back(out.size());
            sink.u32(uint32_t(stored[i].data.size()));
            sink.u32(stored[i].loopStartBytes);
            sink.u32(stored[i].loopLengthBytes);
            sink.u8(s.volume);
            // Signed fields are written as their two's-complement byte, so a finetune of -16 is
            // written as 0xF0.
            sink.u8(uint8_t(s.finetune));
            sink.u8(stored[i].type);
            sink.u8(s.pan);
            sink.u8(uint8_t(s.relativeNote));
            sink.u8(0);
            sink.text(s.name, 22);
        }
        for (const StoredSample& data : stored) {
            if (layout) layout->sampleDataOffsets.push_back(out.size());
            sink.raw(data.data);
        }
    }
    return true;
}

bool writeXmFile(const XmSongDesc& song, const char* path) {
    std::vector<uint8_t> bytes;
    if (!writeXm(song, bytes)) return false;
    // The module is built in memory first, so an invalid description never opens or truncates the
    // file.
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose runs even after a short write, and the result is true only if both the write and the
    // close succeeded.
    return std::fclose(file) == 0 && written;
}
