// Hand-built RAR 2.0 streams for decoder paths real archives rarely or never take.
#include <gtest/gtest.h>

#include "Rar/rarReader.h"
#include "Tests/Rar/rarTestArchive.h"

using namespace rartest;

namespace {

// Extracts the single compressed member "m" built from a stream and its expected content.
void expectDecodes(const Bytes& stream, const Bytes& content) {
    const std::string path = writeTempFile(buildArchive({compressedMember("m", stream, content)}));
    const Extraction e(path, "m");
    ASSERT_EQ(e.ok, 1) << describeExtractFailure(lastExtractFailure());
    ASSERT_EQ(e.size, content.size());
    EXPECT_TRUE(e.bytes() == content);
}

TEST(Decoder, MatchesAgainstAnIndependentModel) {
    LzStreamBuilder s;
    s.literal('x');
    s.match(10, 1);  // shorter distance than length: repeats x
    for (uint8_t c : toBytes("meadow grows")) s.literal(c);
    s.match(7, 300);       // reaches before the first byte: zeros
    s.repeatLastMatch();   // same length and distance again
    s.match(200, 12);      // block copy from well behind
    s.match(40, 9000);     // long distance: one implicit extra length
    s.match(260, 300000);  // two implicit extra lengths, all zeros
    s.literal('!');
    expectDecodes(s.finish(), s.content());
}

TEST(Decoder, MatchCrossingTheWindowEndWraps) {
    LzStreamBuilder s;
    for (uint8_t c : toBytes("ABCDEFGH")) s.literal(c);
    // Fill the 1 MiB window with the pattern, leaving a few bytes before its end.
    while (s.content().size() + 258 < 0x100000 - 5) s.match(258, 8);
    s.match(uint32_t(0x100000 - 5 - s.content().size()), 8);
    s.match(20, 8);               // crosses the window's end
    s.match(100, 0x100000 - 50);  // reads the window's tail from its start
    s.literal('z');
    expectDecodes(s.finish(), s.content());
}

// Match copies take word-sized shortcuts; every distance/length pairing around the word
// sizes must still behave like the byte-by-byte copy, including sources only a few bytes
// ahead (a distance just short of the window) and bytes right behind a short match that
// such a source reads next.
TEST(Decoder, MatchCopiesAtEveryShortDistanceAndLength) {
    LzStreamBuilder s;
    for (uint32_t i = 0; i < 251; ++i) s.literal(uint8_t(i * 7 + 3));
    for (uint32_t distance = 1; distance <= 34; ++distance)
        for (uint32_t length = 3; length <= 40; ++length) s.match(length, distance + 211);
    for (uint32_t distance = 1; distance <= 34; ++distance)
        for (uint32_t length = 3; length <= 40; ++length) s.match(length, distance);
    // Fill the window with a pattern of prime period, so that every misplaced read shows.
    while (s.content().size() < 0x100000 + 1000) s.match(251, 251);
    for (uint32_t ahead = 1; ahead <= 20; ++ahead) {
        for (uint32_t length : {5u, 6u, 8u, 12u, 17u, 40u}) {
            s.match(3, 100);  // a short match whose following bytes the next one reads
            s.match(length, 0x100000 - ahead);
        }
    }
    s.match(40, 0x100000);
    s.literal('!');
    expectDecodes(s.finish(), s.content());
}

TEST(Decoder, IncompleteAndOverSubscribedCodesFollowTheIndexRule) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint8_t>> lengths;  // literal symbol, code length
        std::vector<std::pair<uint32_t, int>> bits;         // value, bit count
        const char* content;
    } cases[] = {
        // One code of one bit: the unused half of the code space runs to length 15 and an
        // index past the table, which decodes to the first symbol.
        {"single symbol", {{'Z', 1}}, {{0, 1}, {0x7FFF, 15}, {0, 1}}, "ZZZ"},
        // Three one-bit codes: the third is unreachable, 0 and 1 give the first two.
        {"over-subscribed", {{'A', 1}, {'B', 1}, {'C', 1}}, {{0, 1}, {1, 1}, {1, 1}, {0, 1}}, "ABBA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter bits;
        std::vector<uint8_t> lengths(374, 0);
        for (auto [symbol, length] : c.lengths) lengths[symbol] = length;
        writeTableDefinition(bits, lengths, false);
        for (auto [value, count] : c.bits) bits.put(value, count);
        expectDecodes(bits.finish(), toBytes(c.content));
    }
}

TEST(Decoder, AudioChannelsTakeTurnsAndReset) {
    // Before its coefficients adapt (32 bytes per channel) each channel outputs the
    // negated running sum of its own deltas.
    BitWriter bits;
    const std::vector<uint8_t> audioLengths(3 * 257, 9);  // code of symbol s is s on 9 bits
    writeTableDefinition(bits, audioLengths, true, 3);
    Bytes content;
    int sums[3] = {};
    for (int i = 0; i < 32; ++i) {
        const int channel = i % 3;
        const int delta = channel + 1;
        bits.put(uint32_t(delta), 9);
        sums[channel] += delta;
        content.push_back(uint8_t(-sums[channel]));
    }
    // Channel 2 is next; one channel from now on sends it back to channel 0.
    bits.put(256, 9);
    writeTableDefinition(bits, std::vector<uint8_t>(257, 9), true, 1);
    for (int i = 0; i < 5; ++i) {
        bits.put(10, 9);
        sums[0] += 10;
        content.push_back(uint8_t(-sums[0]));
    }
    expectDecodes(bits.finish(), content);
}

TEST(Decoder, DamagedTablesFailTheMember) {
    struct Case {
        const char* what;
        void (*write)(BitWriter&);
    } cases[] = {
        {"repeat code before any length",
         [](BitWriter& b) {
             b.put(0, 2);
             for (int i = 0; i < 19; ++i) b.put(5, 4);
             b.put(16, 5);
             b.put(0, 2);
         }},
        {"stream ends before the member",
         [](BitWriter& b) {
             LzStreamBuilder s;
             b = s.bits();
         }},
        {"endless table definitions",
         [](BitWriter& b) {
             std::vector<uint8_t> lengths(374, 9);
             for (int i = 0; i < 40; ++i) {
                 writeTableDefinition(b, lengths, false);
                 b.put(269, 9);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter bits;
        c.write(bits);
        const Bytes content(5000, 'q');
        const std::string path = writeTempFile(buildArchive({compressedMember("m", bits.finish(), content)}));
        const Extraction e(path, "m");
        EXPECT_EQ(e.ok, 0);
        EXPECT_EQ(e.data, nullptr);
        EXPECT_EQ(e.size, 0u);
        EXPECT_EQ(lastExtractFailure(), ExtractFailure::crcMismatch);
    }
}

TEST(Decoder, SolidMemberContinuesWindowAndTables) {
    LzStreamBuilder first;
    for (uint8_t c : toBytes("solid state ")) first.literal(c);
    // The second member sends no table definition and copies from the first one's bytes.
    LzStreamBuilder second(false, first.content());
    second.match(12, 12);
    second.literal('!');
    Member a = compressedMember("a", first.finish(), first.content());
    Member b = compressedMember("b", second.finish(), second.newContent());
    b.flags |= 0x0010;
    const std::string path = writeTempFile(buildArchive({a, b}, 0x0008));
    const Extraction e(path, "B");
    ASSERT_EQ(e.ok, 1) << describeExtractFailure(lastExtractFailure());
    EXPECT_TRUE(e.bytes() == toBytes("solid state !"));
}

}  // namespace
