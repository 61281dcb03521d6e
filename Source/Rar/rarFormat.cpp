// CRC-32 (sixteen bytes a step, or carry-less multiplication where the CPU has it) and
// the RAR 2.0 cipher, shared by the reader and the packer.
#include "Rar/rarFormat.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Defined only for x86-64 GCC or Clang builds. It compiles the carry-less path, and crc32Update
// still chooses that path at run time only when the CPU reports both features.
#define RAR_CRC32_CARRYLESS 1
#endif

namespace rar {
namespace {

// Row 0 is the classic byte table; row k gives the CRC contribution of a byte followed by
// k zero bytes, so that sixteen bytes are folded in with independent lookups.
struct Crc32TableHolder {
    // rows[k][i] is the CRC contribution of byte i followed by k zero bytes, which makes 16 rows
    // of 256 four-byte entries, 16 KiB in all.
    uint32_t rows[16][256];
    Crc32TableHolder() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Bitwise division in reflected order: each of the eight steps shifts right and XORs
            // in the polynomial when the bit shifted out was 1.
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            rows[0][i] = c;
        }
        // Each row adds one zero byte to the row before: it shifts out the low byte and feeds that
        // byte through row 0.
        for (int k = 1; k < 16; ++k)
            for (uint32_t i = 0; i < 256; ++i) rows[k][i] = (rows[k - 1][i] >> 8) ^ rows[0][rows[k - 1][i] & 0xFF];
    }
};

// A function-local static is built on the first call, and C++11 makes that initialisation
// thread-safe.
const Crc32TableHolder& crc32Tables() {
    static const Crc32TableHolder holder;
    return holder;
}

// The published initial substitution table of the 2.0 cipher.
constexpr uint8_t kInitialSubstTable[256] = {
    215, 19,  149, 35,  73,  197, 192, 205, 249, 28,  16,  119, 48,  221, 2,   42,  232, 1,   177, 233, 14,  88,
    219, 25,  223, 195, 244, 90,  87,  239, 153, 137, 255, 199, 147, 70,  92,  66,  246, 13,  216, 40,  62,  29,
    217, 230, 86,  6,   71,  24,  171, 196, 101, 113, 218, 123, 93,  91,  163, 178, 202, 67,  44,  235, 107, 250,
    75,  234, 49,  167, 125, 211, 83,  114, 157, 144, 32,  193, 143, 36,  158, 124, 247, 187, 89,  214, 141, 47,
    121, 228, 61,  130, 213, 194, 174, 251, 97,  110, 54,  229, 115, 57,  152, 94,  105, 243, 212, 55,  209, 245,
    63,  11,  164, 200, 31,  156, 81,  176, 227, 21,  76,  99,  139, 188, 127, 17,  248, 51,  207, 120, 189, 210,
    8,   226, 41,  72,  183, 203, 135, 165, 166, 60,  98,  7,   122, 38,  155, 170, 69,  172, 252, 238, 39,  134,
    59,  128, 236, 27,  240, 80,  131, 3,   85,  206, 145, 79,  154, 142, 159, 220, 201, 133, 74,  64,  20,  129,
    224, 185, 138, 103, 173, 182, 43,  34,  254, 82,  198, 151, 231, 180, 58,  10,  118, 26,  102, 12,  50,  132,
    22,  191, 136, 111, 162, 179, 45,  4,   148, 108, 161, 56,  78,  126, 242, 222, 15,  175, 146, 23,  33,  241,
    181, 190, 77,  225, 0,   46,  169, 186, 68,  95,  237, 65,  53,  208, 253, 168, 9,   18,  100, 52,  116, 184,
    160, 96,  109, 37,  30,  106, 140, 104, 150, 5,   204, 117, 112, 84,
};

// Key set-up constants of the 2.0 cipher. The first one is the value real archives
// are made with (0xD3A3B879).
constexpr uint32_t kInitialKeys[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};

// n must be 1..31, since a shift by 32 is undefined. The callers here pass 11 and 17.
inline uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// Assembles the value as little-endian whatever the host byte order or alignment.
inline uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void writeLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Maps each of the four bytes of t through the substitution table on its own and keeps every byte
// in its position.
inline uint32_t substitute(const Cipher20& c, uint32_t t) {
    return uint32_t(c.substTable[t & 255]) | uint32_t(c.substTable[(t >> 8) & 255]) << 8 |
        uint32_t(c.substTable[(t >> 16) & 255]) << 16 | uint32_t(c.substTable[t >> 24]) << 24;
}

// Key feedback: the CRC-table entry of each enciphered byte is XORed into keys[position mod 4].
// The keys therefore change after every block, and both directions must feed the same ciphertext
// bytes.
void updateKeys(Cipher20& c, const uint8_t enciphered[16]) {
    const uint32_t* crc = crc32Table();
    for (int i = 0; i < 16; i += 4) {
        c.keys[0] ^= crc[enciphered[i]];
        c.keys[1] ^= crc[enciphered[i + 1]];
        c.keys[2] ^= crc[enciphered[i + 2]];
        c.keys[3] ^= crc[enciphered[i + 3]];
    }
}

// The round key cycles through keys[i & 3]. The new right pair (cc, d) comes from the old right
// pair mixed into the old left pair, and the old right pair becomes the left. decryptBlock runs
// this same function with i counting down.
inline void runRound(const Cipher20& c, int i, uint32_t& a, uint32_t& b, uint32_t& cc, uint32_t& d) {
    const uint32_t k = c.keys[i & 3];
    uint32_t t = (cc + rotl(d, 11)) ^ k;
    const uint32_t ta = a ^ substitute(c, t);
    t = (d ^ rotl(cc, 17)) + k;
    const uint32_t tb = b ^ substitute(c, t);
    a = cc;
    b = d;
    cc = ta;
    d = tb;
}

}  // namespace

// Row 0 is the plain byte table that setCipherKey and updateKeys index.
const uint32_t* crc32Table() { return crc32Tables().rows[0]; }

namespace {

// running is the raw register, and crc32 applies the complement before and after. The first byte
// of each 16-byte block uses t[15] because fifteen bytes follow it within the block.
uint32_t crc32UpdateTables(uint32_t running, const uint8_t* data, size_t length) {
    const auto& t = crc32Tables().rows;
    for (; length >= 16; data += 16, length -= 16) {
        const uint32_t a = readLe32(data) ^ running;
        const uint32_t b = readLe32(data + 4);
        const uint32_t c = readLe32(data + 8);
        const uint32_t d = readLe32(data + 12);
        running = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
            t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^ t[7][c & 0xFF] ^
            t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^ t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^
            t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    }
    // Handles a tail of fewer than 16 bytes one byte at a time. With a length of 0, running comes
    // back unchanged.
    for (; length > 0; ++data, --length) running = t[0][(running ^ *data) & 0xFF] ^ (running >> 8);
    return running;
}

#ifdef RAR_CRC32_CARRYLESS
// Folding with carry-less multiplication: a 16-byte block X followed by `distance` bits
// is congruent, modulo the CRC polynomial, to X's two halves multiplied by x^(distance+64)
// and x^distance. The folded remainder has the CRC of the whole data, which the byte
// tables then finish. In the reflected bit order a register's low half holds the higher
// powers, and the carry-less product comes out one power short, hence the -1 below.
uint64_t reflectedPowerOfX(unsigned exponent) {
    // Reduces x^exponent modulo the normal-order polynomial, one shift-and-reduce step per power.
    uint32_t remainder = 1;  // x^0, in normal bit order
    for (unsigned i = 0; i < exponent; ++i)
        remainder = (remainder << 1) ^ ((remainder & 0x80000000u) ? 0x04C11DB7u : 0);
    uint32_t reflected = 0;
    // Bit-reverses the remainder into reflected order and places it in the upper 32 bits of the
    // 64-bit lane.
    for (int bit = 0; bit < 32; ++bit) reflected |= ((remainder >> bit) & 1u) << (31 - bit);
    return uint64_t(reflected) << 32;
}

// by128 folds a register across one 16-byte block. by512 folds it across 64 bytes, for the four
// registers kept in flight.
struct FoldConstants {
    __m128i by128;  // low half: x^(128+64-1), high half: x^(128-1)
    __m128i by512;
    FoldConstants()
        : by128(_mm_set_epi64x(int64_t(reflectedPowerOfX(127)), int64_t(reflectedPowerOfX(191)))),
          by512(_mm_set_epi64x(int64_t(reflectedPowerOfX(511)), int64_t(reflectedPowerOfX(575)))) {}
};

// Multiplies the low 64 bits of x by the low half of the constants (0x00) and the high bits by the
// high half (0x11), then XORs both products into the next block.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i constants, __m128i next) {
    const __m128i high = _mm_clmulepi64_si128(x, constants, 0x00);
    const __m128i low = _mm_clmulepi64_si128(x, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// Requires a length of at least 64, which crc32Update checks, so the first 16-byte load and the
// blocks after it exist.
__attribute__((target("pclmul,sse4.1"))) uint32_t crc32UpdateCarryless(uint32_t running, const uint8_t* data,
                                                                       size_t length) {
    static const FoldConstants k;
    const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    // Mixes running into the first four bytes, as crc32UpdateTables does with a.
    __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(int32_t(running)));
    // From 128 bytes up, four accumulators are seeded with the first 64 bytes, and each loop pass
    // folds in the next 64. For 200 bytes: the seed takes 64, two passes take 128, and 8 bytes are
    // left for the tables.
    if (length >= 128) {
        __m128i x1 = load(data + 16);
        __m128i x2 = load(data + 32);
        __m128i x3 = load(data + 48);
        for (data += 64, length -= 64; length >= 64; data += 64, length -= 64) {
            x0 = fold(x0, k.by512, load(data));
            x1 = fold(x1, k.by512, load(data + 16));
            x2 = fold(x2, k.by512, load(data + 32));
            x3 = fold(x3, k.by512, load(data + 48));
        }
        x0 = fold(x0, k.by128, x1);
        x0 = fold(x0, k.by128, x2);
        x0 = fold(x0, k.by128, x3);
    } else {
        // Below 128 bytes only x0 was loaded, so its 16 bytes are skipped. For 100 bytes: 84
        // remain, the loop below folds five blocks, and 4 bytes go to the tables.
        data += 16;
        length -= 16;
    }
    for (; length >= 16; data += 16, length -= 16) x0 = fold(x0, k.by128, load(data));
    uint8_t remainder[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(remainder), x0);
    // Takes the CRC of the 16-byte remainder starting from a zero register, then continues from
    // that value through the tail bytes.
    return crc32UpdateTables(crc32UpdateTables(0, remainder, 16), data, length);
}

bool hasCarrylessMultiply() {
    // __builtin_cpu_supports asks the running CPU. The answer is cached in a static after the
    // first call.
    static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return available;
}
#endif

}  // namespace

uint32_t crc32Update(uint32_t running, const uint8_t* data, size_t length) {
#ifdef RAR_CRC32_CARRYLESS
    // Inputs shorter than 64 bytes, and CPUs without the instructions, take the 16-byte table
    // path.
    if (length >= 64 && hasCarrylessMultiply()) return crc32UpdateCarryless(running, data, length);
#endif
    return crc32UpdateTables(running, data, length);
}

// Whitens with the keys, runs 32 rounds, swaps the halves on output (cc, d first) and whitens
// again. The keys are then updated from the ciphertext just produced, so the next block uses new
// keys.
void encryptBlock(Cipher20& c, uint8_t block[16]) {
    uint32_t a = readLe32(block) ^ c.keys[0];
    uint32_t b = readLe32(block + 4) ^ c.keys[1];
    uint32_t cc = readLe32(block + 8) ^ c.keys[2];
    uint32_t d = readLe32(block + 12) ^ c.keys[3];
    for (int i = 0; i < 32; ++i) runRound(c, i, a, b, cc, d);
    writeLe32(block, cc ^ c.keys[0]);
    writeLe32(block + 4, d ^ c.keys[1]);
    writeLe32(block + 8, a ^ c.keys[2]);
    writeLe32(block + 12, b ^ c.keys[3]);
    updateKeys(c, block);
}

void decryptBlock(Cipher20& c, uint8_t block[16]) {
    // The block is overwritten with plaintext, so the ciphertext is copied first. The key update
    // needs the enciphered bytes, just as encryptBlock gives it.
    uint8_t enciphered[16];
    std::memcpy(enciphered, block, 16);
    uint32_t a = readLe32(block) ^ c.keys[0];
    uint32_t b = readLe32(block + 4) ^ c.keys[1];
    uint32_t cc = readLe32(block + 8) ^ c.keys[2];
    uint32_t d = readLe32(block + 12) ^ c.keys[3];
    // The same round function, with the round keys taken in reverse order.
    for (int i = 31; i >= 0; --i) runRound(c, i, a, b, cc, d);
    writeLe32(block, cc ^ c.keys[0]);
    writeLe32(block + 4, d ^ c.keys[1]);
    writeLe32(block + 8, a ^ c.keys[2]);
    writeLe32(block + 12, b ^ c.keys[3]);
    updateKeys(c, enciphered);
}

// Resets the keys and the table, permutes the table from the password in 256 passes, then encrypts
// the password to stir the keys. A null password acts as an empty one.
void setCipherKey(Cipher20& c, const char* password) {
    const uint32_t* crc = crc32Table();
    std::memcpy(c.keys, kInitialKeys, sizeof c.keys);
    std::memcpy(c.substTable, kInitialSubstTable, sizeof c.substTable);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(password ? password : "");
    const size_t length = std::strlen(reinterpret_cast<const char*>(p));
    for (unsigned j = 0; j < 256; ++j) {
        for (size_t i = 0; i < length; i += 2) {
            // p[i + 1] is the terminating zero when the length is odd.
            unsigned u1 = crc[(p[i] - j) & 255] & 255;
            const unsigned u2 = crc[(p[i + 1] + j) & 255] & 255;
            // Walks u1 forward mod 256 until it reaches u2, swapping at each step with the entry
            // u1 + i + k, where k counts the steps. When u1 already equals u2, nothing is swapped.
            for (unsigned k = 1; u1 != u2; u1 = (u1 + 1) & 255, ++k) {
                const uint8_t swapped = c.substTable[u1];
                c.substTable[u1] = c.substTable[(u1 + i + k) & 255];
                c.substTable[(u1 + i + k) & 255] = swapped;
            }
        }
    }
    // Holds the password with zero padding, copying at most 255 bytes. Whole 16-byte blocks are
    // encrypted while offset < length: a 20-byte password encrypts two blocks, the second ending
    // in 12 zeros. Only the resulting keys are kept.
    uint8_t padded[256] = {};
    std::memcpy(padded, p, length < sizeof padded ? length : sizeof padded - 1);
    for (size_t offset = 0; offset < length && offset < sizeof padded; offset += 16) encryptBlock(c, padded + offset);
}

}  // namespace rar
