// Extraction speed of the RAR reader against zlib's inflate, and meadow-pack's packed size
// against zlib level 9, on three generated data sets: text, mixed binary and 16-bit stereo
// audio. Both decoders run in the same process on the same data; the figures that matter
// are the ratios (ours / inflate), which the machine's speed divides out of.
//
// The reader is timed the way meadow-extract and the demo use it: extractArchiveMember on
// an archive file (in the process's own scratch folder, just written, so read from the
// page cache), including its file reads, window set-up, output allocation and CRC-32.
// Inflate gets the compressed bytes in memory and, like the reader, a freshly allocated
// output buffer per run (its Adler-32 check is part of uncompress). Times are the thread's CPU time, best of several
// runs, so that other work on a shared machine does not count.
//   rarBench [scale [name]]   scale < 1 shrinks the data sets for a quick look; name runs only
//                             that data set (text, binary or audio)
#include "Rar/rarReader.h"
#include "Tests/Support/scratchFolder.h"
#include "Tools/Pack/rarWriter.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
    uint32_t below(uint32_t n) { return uint32_t(uint64_t(next()) * n >> 31); }
    double unit() { return next() / 2147483648.0; }
};

// Words from syllables, drawn with Zipf-like frequencies into sentences, lines and paragraphs.
Bytes makeText(size_t size) {
    Random r(1);
    static const char* syllables[] = {"ka", "re", "mo", "lin", "dor", "es", "ta",  "vi", "un", "ger", "sch", "al",
                                      "ne", "ro", "st", "ia",  "th",  "ow", "ber", "qu", "ea", "ma",  "pe",  "li"};
    const int vocabulary = 4000;
    std::vector<std::string> words(vocabulary);
    for (auto& w : words) {
        int n = 1 + int(r.below(3)) + (r.below(4) == 0);
        for (int i = 0; i < n; ++i) w += syllables[r.below(24)];
    }
    std::vector<double> cumulative(vocabulary);
    double sum = 0;
    for (int i = 0; i < vocabulary; ++i) cumulative[i] = sum += 1.0 / std::pow(i + 1.5, 1.05);
    auto pick = [&]() -> const std::string& {
        double x = r.unit() * sum;
        return words[std::lower_bound(cumulative.begin(), cumulative.end(), x) - cumulative.begin()];
    };
    Bytes out;
    out.reserve(size + 200);
    size_t column = 0;
    while (out.size() < size) {
        int sentence = 4 + int(r.below(16));
        for (int i = 0; i < sentence; ++i) {
            std::string w = pick();
            if (i == 0) w[0] = char(w[0] - 32);
            if (i + 1 == sentence) {
                w += r.below(8) == 0 ? "?" : ".";
            } else if (r.below(9) == 0) {
                w += ",";
            }
            if (column + w.size() > 72) {
                out.push_back('\n');
                column = 0;
            } else if (column > 0) {
                out.push_back(' ');
                ++column;
            }
            out.insert(out.end(), w.begin(), w.end());
            column += w.size();
        }
        if (r.below(6) == 0) {
            out.insert(out.end(), {'\n', '\n'});
            column = 0;
        }
    }
    out.resize(size);
    return out;
}

// Stretches of records, machine-code-like bytes, small tables and noise.
Bytes makeBinary(size_t size) {
    Random r(2);
    Bytes out;
    out.reserve(size + 70000);
    std::vector<Bytes> instructions(180);
    for (auto& ins : instructions) {
        int n = 1 + int(r.below(4));
        for (int i = 0; i < n; ++i) ins.push_back(uint8_t(r.below(4) ? 0x40 + r.below(64) : r.next()));
    }
    static const char* names[] = {"stem", "leaf", "root", "bark", "seed", "ash", "cloud", "rain"};
    uint32_t id = 1000;
    while (out.size() < size) {
        size_t stretch = 1024 + r.below(15 * 1024);
        size_t end = out.size() + stretch;
        switch (r.below(10)) {
        case 0:
        case 1:
        case 2:  // 32-byte records
            while (out.size() < end) {
                uint8_t record[32] = {};
                uint32_t v = id++;
                std::memcpy(record, &v, 4);
                for (int k = 0; k < 3; ++k) {
                    float f = float(std::sin(id * 0.01 + k) * 100.0);
                    std::memcpy(record + 4 + 4 * k, &f, 4);
                }
                record[16] = uint8_t(r.below(4));
                record[17] = 0x80;
                std::strncpy(reinterpret_cast<char*>(record + 20), names[r.below(8)], 8);
                out.insert(out.end(), record, record + 32);
            }
            break;
        case 3:
        case 4:
        case 5:
        case 6:  // code
            while (out.size() < end) {
                const Bytes& ins = instructions[std::min<uint32_t>(r.below(180), r.below(180))];
                out.insert(out.end(), ins.begin(), ins.end());
                if (r.below(3) == 0) {
                    uint32_t imm = r.below(4) ? r.below(256) : r.next();
                    out.insert(out.end(), {uint8_t(imm), uint8_t(imm >> 8), 0, 0});
                }
            }
            break;
        case 7:
        case 8: {  // tables
            int step = 1 + int(r.below(40));
            for (int i = 0; out.size() < end; ++i) {
                uint16_t v = uint16_t(i % 3 ? i * step : 16000 * std::sin(i * 0.05));
                out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
            }
            break;
        }
        default:  // compressed or random bytes
            while (out.size() < end) out.push_back(uint8_t(r.next()));
        }
    }
    out.resize(size);
    return out;
}

// 16-bit stereo at 44100 Hz: three voices with harmonics and envelopes, panned, a little noise.
Bytes makeAudio(size_t size) {
    Random r(3);
    Bytes out;
    out.reserve(size);
    const double rate = 44100;
    struct Voice {
        double frequency = 220, phase = 0, age = 0, length = 0.5, pan = 0.5;
    } voices[3];
    const double notes[] = {220, 246.9, 261.6, 293.7, 329.6, 349.2, 392, 440, 493.9, 523.3};
    for (size_t frame = 0; out.size() < size; ++frame) {
        double left = 0, right = 0;
        for (int v = 0; v < 3; ++v) {
            Voice& voice = voices[v];
            voice.age += 1 / rate;
            if (voice.age >= voice.length) {
                voice.age = 0;
                voice.length = 0.15 + 0.1 * r.below(6);
                voice.frequency = notes[r.below(10)] / (v == 2 ? 2 : 1);
                voice.pan = 0.2 + 0.6 * r.unit();
            }
            double envelope = std::min(1.0, voice.age * 200) * std::exp(-voice.age * 3);
            voice.phase += 2 * M_PI * voice.frequency / rate;
            double s =
                envelope * (std::sin(voice.phase) + 0.4 * std::sin(2 * voice.phase) + 0.2 * std::sin(3 * voice.phase));
            left += s * (1 - voice.pan);
            right += s * voice.pan;
        }
        for (double sample : {left, right}) {
            int value = int(sample * 7000) + int(r.below(64)) - 32;
            int16_t s = int16_t(std::clamp(value, -32768, 32767));
            out.push_back(uint8_t(s));
            out.push_back(uint8_t(uint16_t(s) >> 8));
        }
    }
    out.resize(size);
    return out;
}

struct Result {
    bool ok = true;
    double oursMBs = 0, inflateMBs = 0;
    size_t oursSize = 0, zlibSize = 0;
};

Result measure(const char* name, const Bytes& data, int rounds) {
    Result result;
    const double megabytes = data.size() / 1048576.0;

    double start = threadSeconds();
    Bytes archive = rarpack::packArchive({{"data", data}}, rarpack::PackOptions{});
    double packSeconds = threadSeconds() - start;
    const std::string path = testsupport::scratchPath("rar-bench.rar");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(archive.data(), 1, archive.size(), f) != archive.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        if (f) std::fclose(f);
        return {false};
    }
    std::fclose(f);
    result.oursSize = archive.size();

    start = threadSeconds();
    Bytes deflated(compressBound(data.size()));
    uLongf deflatedSize = deflated.size();
    compress2(deflated.data(), &deflatedSize, data.data(), data.size(), 9);
    double deflateSeconds = threadSeconds() - start;
    result.zlibSize = deflatedSize;

    double bestOurs = 1e9, bestInflate = 1e9;
    for (int round = 0; round < rounds; ++round) {
        uint8_t* extracted = nullptr;
        uint32_t extractedSize = 0;
        double t0 = threadSeconds();
        int ok = extractArchiveMember(&extracted, &extractedSize, "data", path.c_str(), nullptr);
        bestOurs = std::min(bestOurs, threadSeconds() - t0);
        if (!ok || extractedSize != data.size() || std::memcmp(extracted, data.data(), data.size()) != 0)
            result.ok = false;
        std::free(extracted);

        uLongf inflatedSize = data.size();
        t0 = threadSeconds();
        uint8_t* inflated = static_cast<uint8_t*>(std::malloc(data.size()));
        int z = inflated ? uncompress(inflated, &inflatedSize, deflated.data(), deflatedSize) : Z_MEM_ERROR;
        bestInflate = std::min(bestInflate, threadSeconds() - t0);
        if (z != Z_OK || inflatedSize != data.size() || std::memcmp(inflated, data.data(), data.size()) != 0)
            result.ok = false;
        std::free(inflated);
    }
    std::remove(path.c_str());
    result.oursMBs = megabytes / bestOurs;
    result.inflateMBs = megabytes / bestInflate;

    std::printf("%-8s %6.1f MiB  packed: ours %9zu (%5.2f%%) zlib-9 %9zu (%5.2f%%) size ratio %.3f  "
                "[pack %.1f s, deflate %.1f s]\n",
                name, megabytes, result.oursSize, 100.0 * result.oursSize / data.size(), result.zlibSize,
                100.0 * result.zlibSize / data.size(), double(result.oursSize) / result.zlibSize, packSeconds,
                deflateSeconds);
    std::printf("%-8s extract: ours %7.1f MB/s  inflate %7.1f MB/s  speed ratio %.3f%s\n", name, result.oursMBs,
                result.inflateMBs, result.oursMBs / result.inflateMBs, result.ok ? "" : "  OUTPUT MISMATCH");
    std::fflush(stdout);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    if (!(scale > 0)) scale = 1.0;
    const size_t mib = size_t(1048576 * scale);
    const int rounds = 5;
    std::printf("RAR extraction vs zlib inflate (thread CPU time, best of %d), packed size vs zlib level 9\n", rounds);
    // An optional second argument names the one data set to run (text, binary or audio).
    const char* only = argc > 2 ? argv[2] : nullptr;
    const auto selected = [&](const char* name) { return only == nullptr || std::strcmp(only, name) == 0; };
    bool ok = true;
    if (selected("text")) ok &= measure("text", makeText(32 * mib), rounds).ok;
    if (selected("binary")) ok &= measure("binary", makeBinary(32 * mib), rounds).ok;
    if (selected("audio")) ok &= measure("audio", makeAudio(16 * mib), rounds).ok;
    std::printf("targets: speed ratio >= 1.0 and size ratio < 1.0 on text and binary\n");
    return ok ? 0 : 1;
}
