// XM module writer: turns an in-memory song description into the bytes of an XM file
// (header version 0x0104, packed patterns, instruments with 40-byte sample headers).
// Samples are stored as delta-coded 8- or 16-bit PCM, or as an Ogg-Vorbis blob (4-byte
// decoded byte count, then a mono stream) when `ogg` is set. Output is deterministic.
//
// Used by tests to build modules in a few lines and by the music generator.
//
//   XmSongDesc song;
//   song.channels = 2;
//   song.orders = {0};
//   song.addPattern(64).at(0, 0) = {49, 1, 0, 0, 0};   // C-4, instrument 1
//   XmSampleDesc& s = song.addInstrument("lead").addSample(pcm16);
//   s.loopMode = kXmLoopForward; s.loopStart = 100; s.loopLength = 400;
//   std::vector<uint8_t> bytes; writeXm(song, bytes);
//
// References returned by the add* helpers stay valid until the next add* on the same list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Xm/Xm.h"  // the effect names (XmEffect, XmExtendedEffect)

struct XmCell {
    uint8_t note = 0;        // 0 none, 1..96 notes, 97 key off
    uint8_t instrument = 0;  // 0 none, 1..128
    uint8_t volume = 0;      // volume-column byte
    uint8_t effect = 0;      // XmEffect; any 0..35 is written as given
    uint8_t parameter = 0;
};

struct XmPatternDesc {
    uint16_t rows = 64;
    uint16_t channels = 0;      // set by XmSongDesc::addPattern
    std::vector<XmCell> cells;  // rows x channels, row-major
    XmCell& at(int row, int channel) { return cells[size_t(row) * channels + size_t(channel)]; }
    const XmCell& at(int row, int channel) const { return cells[size_t(row) * channels + size_t(channel)]; }
};

struct XmEnvelopeDesc {
    std::vector<std::pair<uint16_t, uint16_t>> points;  // (tick, value 0..64), at most 12
    uint8_t sustain = 0;                                // point index
    uint8_t loopStart = 0;                              // point index
    uint8_t loopEnd = 0;                                // point index
    uint8_t type = 0;                                   // bit 0 on, bit 1 sustain, bit 2 loop
};

enum XmLoopKind : uint8_t { kXmLoopNone = 0, kXmLoopForward = 1, kXmLoopPingPong = 2 };

struct XmSampleDesc {
    std::string name;
    std::vector<int16_t> pcm16;      // used when pcm8 is empty
    std::vector<int8_t> pcm8;        // non-empty: stored as 8-bit data
    uint32_t loopStart = 0;          // frames
    uint32_t loopLength = 0;         // frames
    uint8_t loopMode = kXmLoopNone;  // XmLoopKind
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t pan = 128;
    int8_t relativeNote = 0;
    bool ogg = false;         // store pcm16 as an Ogg-Vorbis blob (needs 16-bit PCM)
    float oggQuality = 0.4f;  // libvorbisenc VBR quality, -0.1..1
    int32_t oggRate = 44100;  // the stream's nominal rate (not used for playback pitch)
};

struct XmInstrumentDesc {
    std::string name;
    std::array<uint8_t, 96> keymap{};  // sample index per note 0..95
    XmEnvelopeDesc volumeEnvelope;
    XmEnvelopeDesc panningEnvelope;
    uint8_t vibratoType = 0;  // 0 sine, 1 square, 2 ramp down, 3 ramp up
    uint8_t vibratoSweep = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoRate = 0;
    uint16_t fadeout = 0;  // as stored in the file
    // An instrument without samples is normally written with the short 29-byte header;
    // set this to write the full 263-byte one (as some trackers do).
    bool fullHeaderWhenEmpty = false;
    std::vector<XmSampleDesc> samples;

    XmSampleDesc& addSample(std::vector<int16_t> pcm);
    XmSampleDesc& addSample8(std::vector<int8_t> pcm);
};

struct XmSongDesc {
    std::string name = "meadow";
    uint16_t channels = 4;  // 1..32
    uint16_t tempo = 6;     // ticks per row
    uint16_t bpm = 125;
    bool linear = true;  // linear frequency table (flags bit 0)
    uint16_t restart = 0;
    std::vector<uint8_t> orders;  // written as the song length; at most 256
    std::vector<XmPatternDesc> patterns;
    std::vector<XmInstrumentDesc> instruments;

    // A pattern of empty cells sized for the current channel count.
    XmPatternDesc& addPattern(uint16_t rows = 64);
    XmInstrumentDesc& addInstrument(std::string name = {});
};

// Where the writer put things, for tests that patch or cut a written module.
struct XmLayout {
    std::vector<size_t> patternOffsets;       // each pattern's 9-byte header
    std::vector<size_t> instrumentOffsets;    // each instrument's header
    std::vector<size_t> sampleHeaderOffsets;  // every sample header, in file order
    std::vector<size_t> sampleDataOffsets;    // every sample's stored data, in file order
};

// False when the description cannot be written (channel count 0 or above 32, more than
// 256 orders or patterns, more than 128 instruments, more than 16 samples, cell array
// of the wrong size, a loop outside its sample, an Ogg sample from 8-bit PCM, or an
// encoder failure). `out` is replaced.
bool writeXm(const XmSongDesc& song, std::vector<uint8_t>& out, XmLayout* layout = nullptr);
bool writeXmFile(const XmSongDesc& song, const char* path);

// The Ogg-Vorbis stream alone (mono, fixed serial number), as stored after the size field.
bool encodeVorbisMono(const std::vector<int16_t>& pcm, int32_t rate, float quality, std::vector<uint8_t>& out);
// Any channel count, frames interleaved (modules hold mono streams; this makes others for tests).
bool encodeVorbis(const std::vector<int16_t>& interleaved, int channels, int32_t rate, float quality,
                  std::vector<uint8_t>& out);
