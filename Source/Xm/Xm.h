// XM music: the module loader and in-memory song model, Ogg-Vorbis-compressed samples,
// the replayer (ticks, rows, envelopes, effects), the resampling mixer and the block
// renderer every output of a song shares.
//
// State: nothing here is process-wide but the shared empty records (emptySample,
// emptyInstrument, never written). A player (XmPlayer) holds everything playback keeps
// between calls: the replayer's channel table and row cells, the mixer's voices and rate.
// Its owner creates it (createXmPlayer), passes it to every playback call and destroys it;
// two players render two songs at once, each on its own thread; a song plays in one player
// at a time. Modules are read through the file operations the caller passes to loadSong.
// Threads: a player belongs to one thread at a time. loadSong/freeSong run on the thread
// that owns the song (the main thread in the show); while a song plays, its player's calls
// (initMixer, resetSongPlayback, songTick, mixSpan, ...) run on the thread rendering it.
// Ownership: loadSong allocates every buffer zero-filled with the C allocator; freeSong
// releases them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Files/Files.h"

// The pattern effects by their number in a cell (the tracker's letter read in base 36:
// A = 10 ... X = 33). Numbers not named here are stored and ignored.
enum XmEffect : uint8_t {
    kEffectArpeggio = 0,                   // 0xy
    kEffectPortamentoUp = 1,               // 1xx
    kEffectPortamentoDown = 2,             // 2xx
    kEffectTonePortamento = 3,             // 3xx
    kEffectVibrato = 4,                    // 4xy
    kEffectTonePortamentoVolumeSlide = 5,  // 5xy
    kEffectVibratoVolumeSlide = 6,         // 6xy
    kEffectTremolo = 7,                    // 7xy
    kEffectSetPan = 8,                     // 8xx
    kEffectSampleOffset = 9,               // 9xx
    kEffectVolumeSlide = 10,               // Axy
    kEffectPositionJump = 11,              // Bxx
    kEffectSetVolume = 12,                 // Cxx
    kEffectPatternBreak = 13,              // Dxy (decimal row)
    kEffectExtended = 14,                  // Exy: the sub-command x below
    kEffectSpeedTempo = 15,                // Fxx: speed below 32, BPM from 32
    kEffectGlobalVolume = 16,              // Gxx
    kEffectGlobalVolumeSlide = 17,         // Hxy
    kEffectKeyOff = 20,                    // Kxx
    kEffectEnvelopePosition = 21,          // Lxx
    kEffectPanSlide = 25,                  // Pxy
    kEffectMultiRetrig = 27,               // Rxy
    kEffectTremor = 29,                    // Txy
    kEffectExtraFinePortamento = 33,       // X1y up, X2y down
};

// The sub-commands of the extended effect: the parameter's high nibble.
enum XmExtendedEffect : uint8_t {
    kExtendedFinePortamentoUp = 1,
    kExtendedFinePortamentoDown = 2,
    kExtendedVibratoWaveform = 4,
    kExtendedSetFinetune = 5,
    kExtendedPatternLoop = 6,
    kExtendedTremoloWaveform = 7,
    kExtendedSetPan = 8,
    kExtendedRetrigger = 9,
    kExtendedFineVolumeUp = 10,
    kExtendedFineVolumeDown = 11,
    kExtendedNoteCut = 12,
    kExtendedNoteDelay = 13,
    kExtendedPatternDelay = 14,
};

// The parameter byte of an extended effect: sub-command and its value 0..15.
constexpr uint8_t extendedParameter(XmExtendedEffect command, uint8_t value) {
    return uint8_t(command << 4 | (value & 15));
}

// The bits of a sample header's type byte as the file stores them (the writer's tools set
// the same bits). Both loop bits set reads as ping-pong.
enum XmSampleTypeBits : uint8_t {
    kSampleTypeForwardLoop = 0x01,
    kSampleTypePingPongLoop = 0x02,
    kSampleType16Bit = 0x10,
    kSampleTypeVorbis = 0x40,  // the data is an Ogg-Vorbis stream
};

struct Cell {
    uint8_t note;        // 0 none, 1..96 notes, 255 key off
    uint8_t instrument;  // 0 none, 1..128
    uint8_t volume;      // volume-column byte
    uint8_t effect;      // XmEffect
    uint8_t parameter;
};

struct Pattern {
    int32_t rows;
    Cell* cells;  // rows x channels, row-major: cells[row * channels + channel]
};

struct EnvelopePoint {
    uint16_t x;  // tick
    uint16_t y;  // 0..64 (panning: 32 = centre)
};

enum LoopMode : uint8_t { kLoopNone = 1, kLoopForward = 2, kLoopPingPong = 4 };

struct Sample {
    int16_t* data;        // 16-bit frames + 16 spare bytes (8 frames); null when length is 0
    uint32_t length;      // frames after loading
    uint32_t loopStart;   // frames
    uint32_t loopLength;  // frames
    uint8_t volume;       // 0..64
    int8_t finetune;
    int32_t pan;          // 0..255
    uint8_t bits;         // 16 after loading (8-bit data is widened)
    uint8_t loopMode;     // LoopMode; 0 only for emptySample
    uint8_t compressed;   // 1 when stored as an Ogg-Vorbis stream
    int8_t relativeNote;  // added modulo 256
    uint8_t storedBits;   // 8 or 16 as stored in the file (for display)
};

struct Instrument {
    int32_t sampleCount;
    Sample* samples[16];  // slots from sampleCount on point to emptySample
    uint8_t keymap[96];   // sample slot per note 0..95
    EnvelopePoint volumeEnvelope[12];
    EnvelopePoint panningEnvelope[12];
    // The 14 bytes as in the file, from the number of volume points to the vibrato rate.
    uint8_t volumePoints;
    uint8_t panningPoints;
    uint8_t volumeSustain;
    uint8_t volumeLoopStart;
    uint8_t volumeLoopEnd;
    uint8_t panningSustain;
    uint8_t panningLoopStart;
    uint8_t panningLoopEnd;
    uint8_t volumeType;   // bit 0 on, bit 1 sustain, bit 2 loop
    uint8_t panningType;  // same bits
    uint8_t vibratoType;  // 0 sine, 1 square, 2 ramp down, 3 ramp up
    uint8_t vibratoSweep;
    uint8_t vibratoDepth;
    uint8_t vibratoRate;
    uint16_t fadeout;  // twice the file's value
};

struct Song;
struct XmPlayer;  // defined with the playback internals
// A tick of the song in the player rendering it: songTick, or a hook that calls it.
using SongTickFn = void (*)(XmPlayer& player, Song* song);
// Stops whatever renders the song, before freeSong releases it.
using SongStopFn = void (*)(Song* song);

struct Song {
    Pattern* patterns;        // patternSlots entries
    Instrument* instruments;  // instrumentCount entries
    int32_t samplesToTick;    // frames left until the next tick
    int32_t samplesPerTick;   // frames per tick (setTempo)
    int16_t songLength;
    int16_t restartPosition;
    int16_t channelCount;        // 1..32
    int32_t patternsReferenced;  // 1 + highest pattern number in the first songLength orders
    int32_t patternSlots;        // max(patternsReferenced, patternCount)
    int16_t instrumentCount;
    int16_t flags;  // bit 0: linear frequency table
    int16_t defaultTempo;
    int16_t defaultBpm;
    uint8_t orderTable[256];
    uint8_t defaultGlobalVolume;  // 64
    uint16_t patternCount;        // patterns stored in the file

    // Playing state (reset by resetSongPlayback).
    int32_t globalVolume;  // 0..64
    uint8_t globalVolumeSlideMemory;
    int32_t tick;   // ticks elapsed in the current row
    int32_t speed;  // ticks per row
    int32_t bpm;
    int32_t row;
    int32_t orderPosition;
    int32_t patternDelay;  // extra ticks of the current row (EE)
    int32_t nextRow;       // -1 when none pending
    int32_t nextOrder;     // -1 when none pending

    SongTickFn tickEntry;  // set to songTick by the loader (null plays as songTick)
    // Set by an output while it plays the song (and cleared when it stops), so that
    // freeSong stops it first; null while nothing plays the song.
    SongStopFn stopBeforeFree;
};

// Shared all-zero records for empty slots and out-of-range instrument numbers.
extern Sample emptySample;
extern Instrument emptyInstrument;

// --- Players -------------------------------------------------------------------------
struct XmPlayerDeleter {
    void operator()(XmPlayer* player) const;
};
using XmPlayerPtr = std::unique_ptr<XmPlayer, XmPlayerDeleter>;
// A new player: every voice idle, mixer at 44100 Hz. Null when out of memory.
XmPlayerPtr createXmPlayer();

// --- Loading -------------------------------------------------------------------------
// All five operations are set.
bool fileOpsComplete(const FileOps& ops);

// Why a module could not be loaded.
enum class XmLoadFailure : uint8_t {
    none,
    fileOpsIncomplete,  // the file operations passed are not all set
    fileMissing,        // the operations' open found nothing at the path
    notXmModule,        // the file does not start with "Extended Module: "
    truncated,          // the file ends inside a header, a pattern or sample data
    outsideLimits,      // no channels or more than 32, over 256 patterns or rows, 128 instruments or 16 samples
    samplesTooLarge,    // compressed samples announce more than 64 MiB of PCM in all
    outOfMemory,
};
const char* describeXmLoadFailure(XmLoadFailure failure);  // one short English phrase

// What a load found, for the caller to act on or to print. The loader prints nothing.
struct XmLoadReport {
    XmLoadFailure failure = XmLoadFailure::none;
    int32_t samplesNotOgg = 0;  // compressed samples whose data was no Ogg stream (left silent)
};
// The line the music player prints on the standard error stream for each such sample.
inline constexpr const char* kNotOggStreamMessage = "Input does not appear to be an Ogg bitstream.";

// Null on failure (nothing kept). The path goes unchanged to the operations' open; the
// operations are used only during the call. The report, when given, is filled in either way.
Song* loadSong(const FileOps& ops, const char* path, XmLoadReport* report = nullptr);
bool loadXm(const FileOps& ops, Song* song, void* file, XmLoadReport* report = nullptr);
// Stops playback first (through song->stopBeforeFree), then releases everything. False for null.
bool freeSong(Song* song);

// Decodes an Ogg-Vorbis blob's stream (blob byte 4 onward) into destination, a
// zero-filled buffer of decodedSize + 16 bytes. 1 on success, 0 when not an Ogg stream,
// -1 for an Ogg stream of more than one channel (destination stays silent). Prints nothing.
int decodeVorbisSample(uint32_t blobLength, uint32_t decodedSize, uint8_t* destination, const uint8_t* stream);

// --- Playback (mixing thread) --------------------------------------------------------
// Mixer parameters for an output rate: mixRate, rampSteps = rate * 128 / 44100 and its
// reciprocal; clears the 256-voice table (index = slot, direction forward).
void initMixer(XmPlayer& player, int32_t rate);
int32_t mixRate(const XmPlayer& player);
int32_t rampSteps(const XmPlayer& player);

// Resets the playing state to the song's start, derives samplesPerTick from the
// default BPM, silences every voice, clears the channels and attaches channel i to voice i.
void resetSongPlayback(XmPlayer& player, Song* song);

void songTick(XmPlayer& player, Song* song);
void setTempo(XmPlayer& player, Song* song, int32_t bpm);  // samplesPerTick from BPM at the mix rate
// Adds `frames` stereo frames of voices 0..63 to destination (interleaved L, R floats in
// 16-bit sample units). Never clips; nothing happens for frames <= 0.
void mixSpan(XmPlayer& player, float* destination, int32_t frames);
// The voices mixSpan mixes: slots 0..63 (a channel's note and its partner's).
inline constexpr int kMixedVoices = 64;
// mixSpan adds the voices one after another in slot order, so a span can be mixed in two
// parts with its bits: voices [firstVoice, endVoice) alone (0 <= first <= end <= 64), and
// the others, on top, later or in another player holding a copy of their state.
// advanceVoices leaves voices in the state mixing them would, and adds nothing.
void mixVoices(XmPlayer& player, float* destination, int32_t frames, int32_t firstVoice, int32_t endVoice);
void advanceVoices(XmPlayer& player, int32_t frames, int32_t firstVoice, int32_t endVoice);

// --- Rendering blocks (the live output and the offline render share it) -----------------
// The walk through one block of `blockFrames` frames: ticks the song in `player` (through
// its tickEntry) where its ticks fall and hands each stretch between them to the action
// (where in `block` it starts, its frames, and whether a tick came just before it), in
// order. A tick that straddles the block's end continues in the next block.
using SpanAction = std::function<void(float* at, int32_t frames, bool afterTick)>;
void renderBlockSpans(XmPlayer& player, Song* song, float* block, int32_t blockFrames, const SpanAction& mixSpanAt);

// Renders blocks 0..blocks-1 of a song just reset in `player` with the bits of
// renderBlockSpans and mixSpan, on two threads: a worker runs the replayer (and a tick
// hook) and mixes the lower voices, the calling thread mixes the upper ones on top and
// hands each block (blockFrames interleaved frames, in 16-bit sample units) and its first
// frame to `deliver`, in order, until it returns false (kStopped, as when the worker ran
// out of memory). kNoWorker, with nothing rendered: no second thread could be had, or the
// render is too short to gain from one.
enum class SharedRender : uint8_t { kDone, kStopped, kNoWorker };
using MixedBlockDelivery = std::function<bool(const float* mixed, int64_t firstFrame)>;
SharedRender renderOnTwoThreads(XmPlayer& player, Song* song, int32_t blockFrames, int64_t blocks,
                                const MixedBlockDelivery& deliver);

// --- Song length and channel control (songLength.cpp) ------------------------------------
// A place in the song to play from, with the tempo and global volume in force there
// (-1: the song's defaults).
struct SongPosition {
    int32_t order;       // order position; one outside the song is taken as 0
    int32_t row;         // a row past the pattern's end plays as an empty row
    int32_t speed = -1;  // ticks per row
    int32_t bpm = -1;
    int32_t globalVolume = -1;
};

// Where a song's play ends. An XM song never stops by itself: it ends where it would
// start repeating, through a jump back (B, D) or by running off its last order to the
// restart position. A pattern loop (E6) is played out, not taken for a repeat.
struct SongLength {
    int64_t frames;       // output frames from the start position to the end, at the rate asked for
    int64_t ticks;        // replayer ticks in those frames
    int32_t repeatOrder;  // where the next pass would begin (order position, row)
    int32_t repeatRow;
    bool endless;  // no repeat within kSongLengthLimitSeconds: frames is that limit
    // Where each order position first plays (frame -1: never), and its tempo there.
    struct OrderStart {
        int64_t frame;
        SongPosition position;
    } orders[256];
};
inline constexpr int32_t kSongLengthLimitSeconds = 4 * 3600;

// Plays `song` without mixing from `start` for `passes` passes (a pass ends at the first
// repeat; the next runs until it repeats again) and reports how long that is at `rate`
// Hz. Begun at a later order, the first pass also ends where the song played from its
// start would repeat (the end of the song). passes below 1 count as 1. It plays in a
// player of its own, so no caller's voices change; but the song has one playing state:
// main thread, while the song does not play, and the song is back at its start after.
SongLength measureSong(Song* song, int32_t rate, const SongPosition& start, int32_t passes);

// Makes `position` the row played next, with its tempo. Call it after resetSongPlayback
// and before the first tick, or from a tick hook before a tick that starts a row.
void startSongAt(XmPlayer& player, Song* song, const SongPosition& position);
// The row played next when called before the tick that starts a row: the order
// position (outside the song: 0) and row only; a row past the pattern's end plays empty.
void setNextRow(Song* song, int32_t order, int32_t row);

// Mixing thread, between a tick and the mixing of its frames (a tick hook): silences the
// channel's voices for that tick. They run on at zero gain, so the other channels sound
// exactly as without the call.
void silenceChannel(XmPlayer& player, int32_t channel);
// Mixing thread: the loudest of the channel's voices that still sound, 0..127 (more after
// a volume above 64). 0 for a channel outside 0..31.
int32_t channelLoudness(XmPlayer& player, int32_t channel);
