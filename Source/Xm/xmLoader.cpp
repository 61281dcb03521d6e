// XM module loader: reads a module through the caller's file operations into the
// zero-filled Song model, and releases it again.
//
// Modules may be truncated or hostile. Every count and offset taken from the file is
// checked before it sizes an allocation or a loop; reads that come up short fail the
// load. Values outside the format's limits are either rejected or clamped to something
// the replayer and mixer can play (each choice is noted where it is made).
#include <cstdlib>
#include <cstring>

#include "Xm/xmPlayback.h"

Sample emptySample{};
Instrument emptyInstrument{};

namespace {

constexpr char kMagic[] = "Extended Module: ";
constexpr size_t kMagicLength = 17;
constexpr uint32_t kMaxOrders = 256;
constexpr uint32_t kMaxPatterns = 256;
constexpr uint32_t kMaxRows = 256;
constexpr uint32_t kMaxInstruments = 128;
constexpr uint32_t kMaxSamples = 16;
constexpr uint32_t kEnvelopePoints = 12;
constexpr uint8_t kHighestEffect = 35;  // 'Z'
constexpr uint32_t kMissingPatternRows = 64;
constexpr uint32_t kSpareBytes = 16;  // guard frames after the last frame, for interpolation
// Compressed samples announce their decoded size; a module may not claim more PCM than
// this in total, so a bogus size field cannot make the loader allocate gigabytes.
constexpr uint64_t kMaxDecodedBytes = 64u << 20;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads through the table; anything short of the requested length counts as failure.
// The first failure met is the one reported.
struct ModuleFile {
    const FileOps& fileOps;
    void* handle;
    int64_t size;
    XmLoadReport& report;

    bool fail(XmLoadFailure failure) {
        if (report.failure == XmLoadFailure::none) report.failure = failure;
        return false;
    }
    bool read(void* destination, uint64_t length) {
        if (length == 0) return true;
        if (length > uint64_t(size) || fileOps.read(destination, int32_t(length), handle) != int32_t(length))
            return fail(XmLoadFailure::truncated);
        return true;
    }
    int64_t position() { return fileOps.tell(handle); }
    bool seekTo(uint64_t offset) {
        if (offset > uint64_t(size)) return fail(XmLoadFailure::truncated);
        fileOps.seek(handle, int32_t(offset), 0);
        return position() == int64_t(offset) || fail(XmLoadFailure::truncated);
    }
    void skip(int32_t bytes) { fileOps.seek(handle, bytes, 1); }
    uint64_t remaining() {
        const int64_t at = position();
        return at < 0 || at > size ? 0 : uint64_t(size - at);
    }
};

void unpackPattern(const uint8_t* packed, size_t packedSize, Cell* cells, size_t cellCount) {
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < packedSize ? packed[at++] : 0; };
    for (size_t i = 0; i < cellCount && at < packedSize; ++i) {
        Cell& cell = cells[i];
        const uint8_t first = next();
        if (first & 0x80) {
            if (first & 0x01) cell.note = next();
            if (first & 0x02) cell.instrument = next();
            if (first & 0x04) cell.volume = next();
            if (first & 0x08) cell.effect = next();
            if (first & 0x10) cell.parameter = next();
        } else {
            cell.note = first;
            cell.instrument = next();
            cell.volume = next();
            cell.effect = next();
            cell.parameter = next();
        }
        // Key off is kept as 255; notes 98..255 are not notes at all and become empty.
        if (cell.note == 97)
            cell.note = 255;
        else if (cell.note > 97)
            cell.note = 0;
        if (cell.instrument > 128) cell.instrument = 0;
        // Effects past 'Z' do not exist; dropping them keeps effect handlers in range.
        if (cell.effect > kHighestEffect) cell.effect = cell.parameter = 0;
    }
}

bool emptyPattern(Pattern& pattern, uint32_t rows, uint32_t channels) {
    pattern.rows = int32_t(rows);
    pattern.cells = static_cast<Cell*>(std::calloc(size_t(rows) * channels, sizeof(Cell)));
    return pattern.cells != nullptr;
}

bool loadPattern(ModuleFile& file, Pattern& pattern, uint32_t channels) {
    uint8_t header[9];
    if (!file.read(header, sizeof header)) return false;
    uint32_t rows = le16(header + 5);
    const uint32_t packedSize = le16(header + 7);
    if (rows > kMaxRows) return file.fail(XmLoadFailure::outsideLimits);
    if (packedSize > file.remaining()) return file.fail(XmLoadFailure::truncated);
    uint8_t* packed = nullptr;
    if (packedSize != 0) {
        packed = static_cast<uint8_t*>(std::malloc(packedSize));
        if (!packed) return file.fail(XmLoadFailure::outOfMemory);
        if (!file.read(packed, packedSize)) {
            std::free(packed);
            return false;
        }
    }
    // A pattern of 0 rows would leave the replayer nothing to play; it becomes the same
    // 64 empty rows a missing pattern gets (its packed bytes, if any, are skipped).
    const bool noRows = rows == 0;
    if (noRows) rows = kMissingPatternRows;
    const bool allocated = emptyPattern(pattern, rows, channels);
    if (allocated && packed && !noRows) unpackPattern(packed, packedSize, pattern.cells, size_t(rows) * channels);
    std::free(packed);
    return allocated || file.fail(XmLoadFailure::outOfMemory);
}

// Point counts above the arrays' 12 are cut; sustain and loop points outside the used
// points switch off that feature, so envelope code never indexes past the points. Values
// stay within 0..64 and ticks never run backwards (an envelope walking towards a point
// it has already passed would never reach it and drift without bound).
void sanitiseEnvelope(EnvelopePoint* envelope, uint8_t& points, uint8_t& type, uint8_t sustain, uint8_t loopStart,
                      uint8_t loopEnd) {
    if (points > kEnvelopePoints) points = kEnvelopePoints;
    if (points < 2) type = 0;
    if (sustain >= points) type &= uint8_t(~0x02);
    if (loopStart >= points || loopEnd >= points || loopStart > loopEnd) type &= uint8_t(~0x04);
    for (uint32_t i = 0; i < points; ++i) {
        if (envelope[i].y > 64) envelope[i].y = 64;
        if (i > 0 && envelope[i].x < envelope[i - 1].x) envelope[i].x = envelope[i - 1].x;
    }
}

bool readInstrumentHeader(ModuleFile& file, Instrument& instrument) {
    uint8_t fields[4 + 96 + 48 + 48 + 16];
    if (!file.read(fields, sizeof fields)) return false;
    const uint8_t* p = fields + 4;  // the sample header size is not used (always 40)
    std::memcpy(instrument.keymap, p, 96);
    p += 96;
    for (uint32_t i = 0; i < kEnvelopePoints; ++i, p += 4) instrument.volumeEnvelope[i] = {le16(p), le16(p + 2)};
    for (uint32_t i = 0; i < kEnvelopePoints; ++i, p += 4) instrument.panningEnvelope[i] = {le16(p), le16(p + 2)};
    instrument.volumePoints = p[0];
    instrument.panningPoints = p[1];
    instrument.volumeSustain = p[2];
    instrument.volumeLoopStart = p[3];
    instrument.volumeLoopEnd = p[4];
    instrument.panningSustain = p[5];
    instrument.panningLoopStart = p[6];
    instrument.panningLoopEnd = p[7];
    instrument.volumeType = p[8];
    instrument.panningType = p[9];
    instrument.vibratoType = p[10] & 3;  // the four waveforms; higher values wrap onto them
    instrument.vibratoSweep = p[11];
    instrument.vibratoDepth = p[12];
    instrument.vibratoRate = p[13];
    const uint32_t fadeout = uint32_t(le16(p + 14)) * 2;
    instrument.fadeout = uint16_t(fadeout > 0xFFFF ? 0xFFFF : fadeout);  // saturate, never wrap to a slow fade
    sanitiseEnvelope(instrument.volumeEnvelope, instrument.volumePoints, instrument.volumeType,
                     instrument.volumeSustain, instrument.volumeLoopStart, instrument.volumeLoopEnd);
    sanitiseEnvelope(instrument.panningEnvelope, instrument.panningPoints, instrument.panningType,
                     instrument.panningSustain, instrument.panningLoopStart, instrument.panningLoopEnd);
    return true;
}

// Reads a 40-byte sample header into a fresh record (lengths still in stored bytes).
Sample* readSampleHeader(ModuleFile& file) {
    uint8_t header[18];
    if (!file.read(header, sizeof header)) return nullptr;
    Sample* sample = static_cast<Sample*>(std::calloc(1, sizeof(Sample)));
    if (!sample) {
        file.fail(XmLoadFailure::outOfMemory);
        return nullptr;
    }
    sample->length = le32(header);
    sample->loopStart = le32(header + 4);
    sample->loopLength = le32(header + 8);
    sample->volume = header[12] > 64 ? 64 : header[12];
    sample->finetune = int8_t(header[13]);
    const uint8_t type = header[14];
    sample->loopMode = kLoopNone;
    if (type & kSampleTypeForwardLoop) sample->loopMode = kLoopForward;
    if (type & kSampleTypePingPongLoop) sample->loopMode = kLoopPingPong;
    sample->storedBits = (type & kSampleType16Bit) ? 16 : 8;
    sample->bits = sample->storedBits;
    sample->compressed = (type & kSampleTypeVorbis) ? 1 : 0;
    // Decoded Vorbis data is always 16-bit, whatever the flag says.
    if (sample->compressed) sample->bits = 16;
    sample->pan = header[15];
    sample->relativeNote = int8_t(header[16]);
    file.skip(22);  // name
    return sample;
}

// Replaces the blob in sample->data by its decoded PCM; length becomes the decoded bytes.
bool decodeCompressed(ModuleFile& file, Sample* sample, uint64_t& decodedBudget) {
    uint8_t* blob = reinterpret_cast<uint8_t*>(sample->data);
    sample->data = nullptr;
    if (sample->length < 4) {  // no room for the size field: an empty sample
        std::free(blob);
        sample->length = 0;
        return true;
    }
    const uint32_t decodedSize = le32(blob);
    if (decodedSize > decodedBudget) {
        std::free(blob);
        return file.fail(XmLoadFailure::samplesTooLarge);
    }
    decodedBudget -= decodedSize;
    uint8_t* decoded = static_cast<uint8_t*>(std::calloc(size_t(decodedSize) + kSpareBytes, 1));
    if (!decoded) {
        std::free(blob);
        return file.fail(XmLoadFailure::outOfMemory);
    }
    // Not an Ogg stream: the sample stays silent and the caller is told.
    if (decodeVorbisSample(sample->length, decodedSize, decoded, blob + 4) == 0) file.report.samplesNotOgg += 1;
    std::free(blob);
    sample->data = reinterpret_cast<int16_t*>(decoded);
    sample->length = decodedSize;
    return true;
}

// Delta decoding over 16-bit words; 8-bit data is first widened into the high byte,
// which makes the same word-wise pass equal to 8-bit delta decoding times 256.
void convertPcm(Sample* sample) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(sample->data);
    int16_t* frames = sample->data;
    uint32_t words;
    if (sample->bits == 8) {
        words = sample->length;
        for (uint32_t i = words; i-- > 0;) frames[i] = int16_t(uint16_t(bytes[i]) << 8);
    } else {
        words = sample->length / 2;
        for (uint32_t i = 0; i < words; ++i) frames[i] = int16_t(le16(bytes + 2 * i));
    }
    uint16_t accumulator = 0;
    for (uint32_t i = 0; i < words; ++i) {
        accumulator = uint16_t(accumulator + uint16_t(frames[i]));
        frames[i] = int16_t(accumulator);
    }
}

// Lengths and loops to frames; the loop is forced inside the sample so the mixer's guard
// frame S[loopStart + loopLength] always lies within the data (length + 8 frames).
void normaliseLoop(Sample* sample) {
    const uint32_t bytesPerFrame = sample->bits == 8 ? 1 : 2;  // 8-bit data was widened
    const uint32_t frames = sample->length / bytesPerFrame;
    uint32_t loopStart = sample->loopStart / bytesPerFrame;
    uint32_t loopLength = sample->loopLength / bytesPerFrame;
    if (sample->loopMode == kLoopNone || loopStart >= frames) {
        // A loop starting past the end cannot be played; the sample just plays once.
        sample->loopMode = kLoopNone;
        loopStart = 0;
        loopLength = frames;
    } else if (uint64_t(loopStart) + loopLength > frames) {
        loopLength = frames - loopStart;  // a loop running past the end is cut at the end
    }
    if (loopLength == 0) {
        sample->loopMode = kLoopNone;
        loopStart = 0;
        loopLength = frames;
    }
    sample->length = frames;
    sample->loopStart = loopStart;
    sample->loopLength = loopLength;
    sample->bits = 16;
    if (!sample->data) return;
    const uint32_t loopEnd = loopStart + loopLength;
    if (sample->loopMode == kLoopPingPong)
        sample->data[loopEnd] = sample->data[loopEnd - 1];
    else if (sample->loopMode == kLoopForward)
        sample->data[loopEnd] = sample->data[loopStart];
}

bool loadInstrument(ModuleFile& file, Instrument& instrument, uint64_t& decodedBudget) {
    const int64_t start = file.position();
    uint8_t sizeField[4], countField[2];
    if (start < 0) return file.fail(XmLoadFailure::truncated);
    if (!file.read(sizeField, 4)) return false;
    file.skip(23);  // name and type
    if (!file.read(countField, 2)) return false;
    const uint32_t headerSize = le32(sizeField);
    const uint32_t sampleCount = le16(countField);
    if (sampleCount > kMaxSamples) return file.fail(XmLoadFailure::outsideLimits);
    if (uint64_t(start) + headerSize > uint64_t(file.size)) return file.fail(XmLoadFailure::truncated);
    instrument.sampleCount = int32_t(sampleCount);
    for (Sample*& slot : instrument.samples) slot = &emptySample;
    if (sampleCount == 0) return file.seekTo(uint64_t(start) + headerSize);

    if (!readInstrumentHeader(file, instrument)) return false;
    if (!file.seekTo(uint64_t(start) + headerSize)) return false;

    uint64_t dataBytes = 0;
    for (uint32_t i = 0; i < sampleCount; ++i) {
        Sample* sample = readSampleHeader(file);
        if (!sample) return false;
        instrument.samples[i] = sample;  // owned by the song from here on, also on failure
        // The data follows the headers; lengths the rest of the file cannot hold are
        // rejected before anything is allocated for them.
        dataBytes += sample->length;
        if (dataBytes > file.remaining()) return file.fail(XmLoadFailure::truncated);
        if (sample->length == 0) continue;
        const size_t bufferBytes =
            (sample->bits == 8 && !sample->compressed ? size_t(sample->length) * 2 : sample->length) + kSpareBytes;
        sample->data = static_cast<int16_t*>(std::calloc(bufferBytes, 1));
        if (!sample->data) return file.fail(XmLoadFailure::outOfMemory);
    }

    for (uint32_t i = 0; i < sampleCount; ++i) {
        Sample* sample = instrument.samples[i];
        if (sample->length != 0) {
            if (!file.read(sample->data, sample->length)) return false;
            if (sample->compressed) {
                if (!decodeCompressed(file, sample, decodedBudget)) return false;
            } else {
                convertPcm(sample);
            }
        }
        normaliseLoop(sample);
    }
    return true;
}

void releaseSong(Song* song) {
    if (song->instruments) {
        for (int32_t i = 0; i < song->instrumentCount; ++i) {
            for (Sample* sample : song->instruments[i].samples) {
                if (!sample || sample == &emptySample) continue;
                std::free(sample->data);
                std::free(sample);
            }
        }
        std::free(song->instruments);
    }
    if (song->patterns) {
        for (int32_t i = 0; i < song->patternSlots; ++i) std::free(song->patterns[i].cells);
        std::free(song->patterns);
    }
    std::free(song);
}

}  // namespace

bool fileOpsComplete(const FileOps& ops) { return ops.open && ops.close && ops.read && ops.seek && ops.tell; }

const char* describeXmLoadFailure(XmLoadFailure failure) {
    switch (failure) {
    case XmLoadFailure::none: return "no failure";
    case XmLoadFailure::fileOpsIncomplete: return "no file operations are installed";
    case XmLoadFailure::fileMissing: return "the file cannot be opened";
    case XmLoadFailure::notXmModule: return "not an XM module";
    case XmLoadFailure::truncated: return "the module is cut short";
    case XmLoadFailure::outsideLimits: return "a count is outside the format's limits";
    case XmLoadFailure::samplesTooLarge: return "the compressed samples are too large";
    case XmLoadFailure::outOfMemory: return "out of memory";
    }
    return "unknown failure";
}

bool loadXm(const FileOps& fileOps, Song* song, void* handle, XmLoadReport* report) {
    XmLoadReport ignored;
    XmLoadReport& found = report ? *report : ignored;
    found = XmLoadReport{};
    if (!fileOpsComplete(fileOps)) {
        found.failure = XmLoadFailure::fileOpsIncomplete;
        return false;
    }
    if (!song || !handle) {
        found.failure = XmLoadFailure::fileMissing;
        return false;
    }
    fileOps.seek(handle, 0, 2);
    ModuleFile file{fileOps, handle, fileOps.tell(handle), found};
    if (file.size < 0) return file.fail(XmLoadFailure::notXmModule);

    uint8_t magic[kMagicLength];
    if (file.size < int64_t(kMagicLength)) return file.fail(XmLoadFailure::notXmModule);
    if (!file.seekTo(0) || !file.read(magic, kMagicLength)) return false;
    if (std::memcmp(magic, kMagic, kMagicLength) != 0) return file.fail(XmLoadFailure::notXmModule);
    song->tickEntry = songTick;
    song->defaultGlobalVolume = 64;

    uint8_t header[4 + 6 + 2 + 264];
    if (!file.seekTo(60) || !file.read(header, sizeof header)) return false;
    const uint32_t headerSize = le32(header);
    uint32_t songLength = le16(header + 4);
    uint32_t restart = le16(header + 6);
    const uint32_t channels = le16(header + 8);
    const uint32_t patternCount = le16(header + 10);
    const uint32_t instrumentCount = le16(header + 12);
    uint32_t tempo = le16(header + 16);
    uint32_t bpm = le16(header + 18);
    // The replayer has 32 channel records; a module without channels plays nothing.
    if (channels == 0 || channels > uint32_t(kMaxChannels)) return file.fail(XmLoadFailure::outsideLimits);
    // Counts past the format's limits cannot come from a real tracker: reject.
    if (patternCount > kMaxPatterns || instrumentCount > kMaxInstruments)
        return file.fail(XmLoadFailure::outsideLimits);
    // The order table has 256 entries; an empty order list still needs one entry so the
    // replayer always has a pattern to stand on.
    if (songLength > kMaxOrders) songLength = kMaxOrders;
    if (songLength == 0) songLength = 1;
    if (restart >= songLength) restart = 0;  // the song loops to its start
    if (tempo == 0) tempo = 6;               // the trackers' default speed
    if (tempo > 255) tempo = 255;
    if (bpm == 0) bpm = 125;   // no tick length without it; the trackers' default
    if (bpm > 255) bpm = 255;  // the highest an F command can set; keeps ticks >= 432 frames
    song->songLength = int16_t(songLength);
    song->restartPosition = int16_t(restart);
    song->channelCount = int16_t(channels);
    song->patternCount = uint16_t(patternCount);
    song->flags = int16_t(le16(header + 14));
    song->defaultTempo = int16_t(tempo);
    song->defaultBpm = int16_t(bpm);
    std::memcpy(song->orderTable, header + 20, 256);
    if (!file.seekTo(60 + uint64_t(headerSize))) return false;

    int32_t referenced = 0;
    for (uint32_t i = 0; i < songLength; ++i)
        if (song->orderTable[i] + 1 > referenced) referenced = song->orderTable[i] + 1;
    song->patternsReferenced = referenced;
    song->patternSlots = referenced > int32_t(patternCount) ? referenced : int32_t(patternCount);
    song->patterns = static_cast<Pattern*>(std::calloc(size_t(song->patternSlots), sizeof(Pattern)));
    if (!song->patterns) return file.fail(XmLoadFailure::outOfMemory);
    for (uint32_t i = 0; i < patternCount; ++i)
        if (!loadPattern(file, song->patterns[i], channels)) return false;
    for (int32_t i = int32_t(patternCount); i < song->patternSlots; ++i)
        if (!emptyPattern(song->patterns[i], kMissingPatternRows, channels))
            return file.fail(XmLoadFailure::outOfMemory);

    song->instruments =
        static_cast<Instrument*>(std::calloc(instrumentCount ? instrumentCount : 1, sizeof(Instrument)));
    if (!song->instruments) return file.fail(XmLoadFailure::outOfMemory);
    song->instrumentCount = int16_t(instrumentCount);
    uint64_t decodedBudget = kMaxDecodedBytes;
    for (uint32_t i = 0; i < instrumentCount; ++i)
        if (!loadInstrument(file, song->instruments[i], decodedBudget)) return false;
    return true;
}

Song* loadSong(const FileOps& fileOps, const char* path, XmLoadReport* report) {
    XmLoadReport ignored;
    XmLoadReport& found = report ? *report : ignored;
    found = XmLoadReport{};
    if (!fileOpsComplete(fileOps)) {
        found.failure = XmLoadFailure::fileOpsIncomplete;
        return nullptr;
    }
    Song* song = static_cast<Song*>(std::calloc(1, sizeof(Song)));
    if (!song) {
        found.failure = XmLoadFailure::outOfMemory;
        return nullptr;
    }
    void* handle = fileOps.open(path, fileOps.context);
    if (!handle) {
        std::free(song);
        found.failure = XmLoadFailure::fileMissing;
        return nullptr;
    }
    const bool loaded = loadXm(fileOps, song, handle, &found);
    fileOps.close(handle);
    if (!loaded) {
        freeSong(song);
        return nullptr;
    }
    return song;
}

bool freeSong(Song* song) {
    if (!song) return false;
    if (song->stopBeforeFree) song->stopBeforeFree(song);
    releaseSong(song);
    return true;
}
