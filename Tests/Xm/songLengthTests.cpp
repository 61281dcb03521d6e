// How long a song plays before it repeats, and what measuring leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Tests/Xm/xmTestSupport.h"
#include "Xm/xmPlayback.h"
#include "XmWriter/xmWriter.h"

namespace {

// Sample rate handed to every measureSong call in this file.
constexpr int32_t kRate = 44100;
// 44100 × 2.5 / 125 = 882, and the tests expect frames to be exactly ticks times this while the
// BPM stays at 125.
constexpr int64_t kFramesPerTick = 882;  // 125 BPM at 44100 Hz

// One channel, speed 6, patterns of the given row counts; `mark` adds the effects.
SongPtr buildSong(std::vector<uint8_t> orders, std::vector<uint16_t> rows, uint16_t restart,
                  const std::function<void(XmSongDesc&)>& mark) {
    // Builds the song as a description, writes it to XM bytes and loads them back, so measureSong
    // sees only what the loader produces; EXPECT_TRUE is used because ASSERT_* cannot appear in a
    // function that returns a value, and callers check the result for null themselves.
    XmSongDesc song;
    song.channels = 1;
    song.orders = std::move(orders);
    song.restart = restart;
    // Pattern indices follow the order of `rows`, so an entry in `orders` names the pattern at
    // that position.
    for (uint16_t count : rows) song.addPattern(count);
    song.addInstrument("tone").addSample(std::vector<int16_t>(64, 1000));
    // `mark` may be empty; cases without effects pass nullptr.
    if (mark) mark(song);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(writeXm(song, bytes));
    return loadXmBytes(bytes);
}

// Writes an effect and its parameter into channel 0 of one row, leaving the cell's note,
// instrument and volume as they were.
void effect(XmSongDesc& song, int pattern, int row, uint8_t number, uint8_t parameter) {
    XmCell& cell = song.patterns[size_t(pattern)].at(row, 0);
    cell.effect = number;
    cell.parameter = parameter;
}

TEST(SongLength, EndsWhereTheSongStartsRepeating) {
    // Each case expects rowsPlayed × 6 ticks and a loop point at (repeatOrder, repeatRow); e.g.
    // orders {0,1,2} with rows {4,2,3} and restart 1 play 4+2+3 = 9 rows, then a second pass adds
    // orders 1 and 2 again for 9+5 = 14. The B case plays order 0 and two rows of order 1, then
    // jumps back to order 1 (6 rows, order 2 unplayed); D02 on order 1's row 3 wraps to order 0
    // row 2 after 8 rows; E60/E62 make rows 0,1,2,1,2,1,2,3, also 8.
    const struct Case {
        const char* name;
        std::vector<uint8_t> orders;
        std::vector<uint16_t> rows;
        uint16_t restart;
        std::function<void(XmSongDesc&)> mark;
        SongPosition start;
        int32_t passes;
        int64_t rowsPlayed;  // at speed 6 unless the song changes it
        int32_t repeatOrder;
        int32_t repeatRow;
    } cases[] = {
        {"runs off the end to order 0", {0, 1}, {4, 2}, 0, nullptr, {0, 0}, 1, 6, 0, 0},
        {"restart position", {0, 1, 2}, {4, 2, 3}, 1, nullptr, {0, 0}, 1, 9, 1, 0},
        {"second pass from the restart position", {0, 1, 2}, {4, 2, 3}, 1, nullptr, {0, 0}, 2, 14, 1, 0},
        {"B jumps back past an order never played",
         {0, 1, 2},
         {4, 2, 3},
         0,
         [](XmSongDesc& s) { effect(s, 1, 1, kEffectPositionJump, 1); },
         {0, 0},
         1,
         6,
         1,
         0},
        {"D into the middle of an earlier order",
         {0, 1},
         {4, 4},
         0,
         [](XmSongDesc& s) { effect(s, 1, 3, kEffectPatternBreak, 0x02); },
         {0, 0},
         1,
         8,
         0,
         2},
        {"E6 loop is played out",
         {0},
         {4},
         0,
         [](XmSongDesc& s) {
             // E60 on row 1 marks where the loop starts.
             effect(s, 0, 1, kEffectExtended, extendedParameter(kExtendedPatternLoop, 0));
             // E62 on row 2 sends play back to row 1 twice before continuing.
             effect(s, 0, 2, kEffectExtended, extendedParameter(kExtendedPatternLoop, 2));
         },
         {0, 0},
         1,
         8,
         0,
         0},
        {"from a later order to the song's end", {0, 1}, {4, 2}, 0, nullptr, {1, 0}, 1, 2, 0, 0},
        {"from a later order to the restart position", {0, 1, 2}, {4, 2, 3}, 1, nullptr, {2, 0}, 1, 3, 1, 0},
        {"from a later order, then whole passes", {0, 1, 2}, {4, 2, 3}, 1, nullptr, {2, 0}, 3, 3 + 5 + 5, 1, 0},
    };
    // SCOPED_TRACE attaches the case name to any failure inside this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongPtr song = buildSong(c.orders, c.rows, c.restart, c.mark);
        ASSERT_NE(song, nullptr);
        const SongLength length = measureSong(song.get(), kRate, c.start, c.passes);
        EXPECT_FALSE(length.endless);
        // No case sets a speed, so every row lasts 6 ticks.
        EXPECT_EQ(length.ticks, c.rowsPlayed * 6);
        // Frame count is derived from ticks alone, which holds only while the BPM stays constant.
        EXPECT_EQ(length.frames, length.ticks * kFramesPerTick);
        EXPECT_EQ(length.repeatOrder, c.repeatOrder);
        EXPECT_EQ(length.repeatRow, c.repeatRow);
    }
}

// Orders {0,1,2} over patterns of 4, 2 and 2 rows: 4 rows at speed 6, then order 1's F03 drops to
// speed 3 and its B00 jumps back to order 0, giving 24 + 6 = 30 ticks.
TEST(SongLength, RecordsWhereAndInWhatTempoEachOrderFirstPlays) {
    // Order 1 sets speed 3 on its first row; the B on order 1's last row skips order 2.
    SongPtr song = buildSong({0, 1, 2}, {4, 2, 2}, 0, [](XmSongDesc& s) {
        effect(s, 1, 0, kEffectSpeedTempo, 3);
        effect(s, 1, 1, kEffectPositionJump, 0);
    });
    ASSERT_NE(song, nullptr);
    const SongLength length = measureSong(song.get(), kRate, {0, 0}, 1);
    EXPECT_EQ(length.ticks, 4 * 6 + 2 * 3);
    EXPECT_EQ(length.orders[0].frame, 0);
    // Order 1 begins after order 0's 24 ticks, i.e. 24 × 882 frames.
    EXPECT_EQ(length.orders[1].frame, 4 * 6 * kFramesPerTick);
    EXPECT_EQ(length.orders[1].position.speed, 6);  // in force when the row starts
    // -1 marks an order the measurement never reached.
    EXPECT_EQ(length.orders[2].frame, -1);

    // Starting later with the tempo in force there: the song's speed 3 carries on.
    const SongLength fromTwo = measureSong(song.get(), kRate, {2, 0, 3, 125, 64}, 1);
    // The starting order is reached at frame 0, and its 2 rows at the carried speed 3 give 6
    // ticks.
    EXPECT_EQ(fromTwo.orders[2].frame, 0);
    EXPECT_EQ(fromTwo.ticks, 2 * 3);
}

// Measuring from order 1 over three passes runs through order 0, whose first row sets speed 2, yet
// afterwards the song's speed and position must be back at their starting values.
TEST(SongLength, MeasuringLeavesTheSongAtItsStartAndThePlayersVoicesAlone) {
    SongPtr song = buildSong({0, 1}, {4, 2}, 0, [](XmSongDesc& s) {
        s.patterns[0].at(0, 0) = {49, 1, 0, kEffectSpeedTempo, 2};
    });
    ASSERT_NE(song, nullptr);
    // A player of the caller's sounds another song's note meanwhile.
    const XmPlayerPtr player = createXmPlayer();
    initMixer(*player, kRate);
    voiceAt(*player, 0)->sample = &emptySample;
    setVoiceVolume(voiceAt(*player, 0), 99);
    // The result is discarded; only the side effects on the song and the player are examined.
    measureSong(song.get(), kRate, {1, 0}, 3);
    EXPECT_EQ(voiceAt(*player, 0)->sample, &emptySample);
    EXPECT_EQ(voiceAt(*player, 0)->volume, 99);
    // Speed 6 rather than the 2 set by order 0 during measurement.
    EXPECT_EQ(song->speed, 6);
    EXPECT_EQ(song->orderPosition, 0);
    EXPECT_EQ(song->row, 0);
    EXPECT_EQ(song->tick, 0);
}

}  // namespace
