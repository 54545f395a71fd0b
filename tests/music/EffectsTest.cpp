/*
 * Plays small synthetic songs one tick at a time and compares what each effect leaves in a
 * channel's period, volume, position and flags with fixed numbers. A test puts cells into a
 * module, loads it and calls Tick: the first tick of a row reads its cells, and the later ticks
 * carry on the effects that work over time. A row lasts six ticks unless a cell or the test
 * changes the speed. The song and its channels are globals of the player, so anything set by hand
 * is set after loading, and loops over cases free one song before they load the next.
 */
#include "MusicFixture.h"

namespace musictest {
namespace {

using music::channels;

class EffectsTest : public MusicTest {};

// One song and what it must do. The longer of the two lists decides how many ticks are played, and
// a list that is given is compared whole, so two given lists need the same length, six numbers for
// each row. With both empty the case would play nothing and check nothing.
struct EffectCase {
  const char* name;
  // Rows behind the last entry stay empty. That is how a case with two cells and eighteen numbers
  // gets its plain third row.
  std::vector<RawCell> rows;  // channel 0, rows 0.. of the only pattern
  std::vector<int> periods;   // channel 0 after each tick; empty: not checked
  std::vector<int> volumes;
};

// Speed 6, sample 1 has volume 32.
TEST_F(EffectsTest, PeriodsAndVolumesTickByTick) {
  const std::vector<int> v32(6, 32);
  // The first of each six numbers is the tick that reads the row, where a slide has not moved yet:
  // portamento up by 4 gives 428, 424, 420, 416, 412, 408, five steps in six ticks. Fine slides
  // act on that first tick alone, so E12 shows 426 six times. Arpeggio goes round base, high
  // digit, low digit: 47 on entry 36 plays entries 36, 40 and 43, which are 856, 678 and 570. Tone
  // portamento stops at its note: 856 less 255 is 601, and the next step, 346, is cut at 428.
  const EffectCase cases[] = {
      {"arpeggio 47", {Cell(856, 1, 0, 0x47)}, {856, 678, 570, 856, 678, 570}, v32},
      // 0x54 plays the shifted base period 169, between the table's 170 and 160.
      {"arpeggio 40 on a period between table entries keeps its base",
       {Cell(170, 1, 0, 0x40)},
       {169, 136, 169, 169, 136, 169},
       {}},
      {"arpeggio 00 does nothing", {Cell(856, 1, 0, 0)}, {856, 856, 856, 856, 856, 856}, {}},
      {"arpeggio without a note stays in the table", {Fx(0, 0x47)}, {0, 28, 28, 0, 28, 28}, {}},
      // 856 is entry 36: +3 is 720, +7 is 570, +10 is 480.
      {"arpeggio goes on without a note and the plain row after it plays the note",
       {Cell(856, 1, 0, 0x37), Fx(0, 0x37)},
       {856, 720, 570, 856, 720, 570, 856, 720, 570, 856, 720, 570, 856, 856, 856, 856, 856, 856},
       {}},
      {"arpeggio on a row without a note starts from the note",
       {Cell(856, 1), Fx(0, 0x0A)},
       {856, 856, 856, 856, 856, 856, 856, 856, 480, 856, 856, 480, 856, 856, 856, 856, 856, 856},
       {}},
      {"portamento after an arpeggio starts from the note",
       {Cell(856, 1, 0, 0x47), Fx(1, 1)},
       {856, 678, 570, 856, 678, 570, 856, 855, 854, 853, 852, 851},
       {}},
      {"tone portamento after an arpeggio starts from the note",
       {Cell(856, 1, 0, 0x47), Cell(428, 0, 3, 0xFF)},
       {856, 678, 570, 856, 678, 570, 856, 601, 428, 428, 428, 428},
       {}},
      {"portamento up", {Cell(428, 1, 1, 4)}, {428, 424, 420, 416, 412, 408}, v32},
      {"portamento up ends at 28", {Cell(30, 1, 1, 8)}, {30, 28, 28, 28, 28, 28}, {}},
      {"portamento down ends at 6848",
       {Cell(4064, 1, 2, 0xFF), Fx(2, 0), Fx(2, 0)},
       {4064, 4319, 4574, 4829, 5084, 5339, 5339, 5594, 5849, 6104, 6359, 6614, 6614, 6848, 6848, 6848, 6848, 6848},
       {}},
      {"portamento 100 repeats the last speed",
       {Cell(428, 1, 1, 4), Fx(1, 0)},
       {428, 424, 420, 416, 412, 408, 408, 404, 400, 396, 392, 388},
       {}},
      {"portamento down shares the memory",
       {Cell(428, 1, 1, 4), Fx(2, 0)},
       {428, 424, 420, 416, 412, 408, 408, 412, 416, 420, 424, 428},
       {}},
      {"tone portamento down to the note",
       {Cell(856, 1), Cell(428, 0, 3, 0xFF)},
       {856, 856, 856, 856, 856, 856, 856, 601, 428, 428, 428, 428},
       {}},
      {"tone portamento up to the note",
       {Cell(428, 1), Cell(856, 0, 3, 0xFF)},
       {428, 428, 428, 428, 428, 428, 428, 683, 856, 856, 856, 856},
       {}},
      {"tone portamento 300 keeps its speed",
       {Cell(856, 1, 3, 0x40), Fx(3, 0)},
       {0, 64, 128, 192, 256, 320, 320, 384, 448, 512, 576, 640},
       {}},
      {"tone portamento with volume slide ends both together",
       {Cell(856, 1, 3, 0x80), Cell(428, 0, 5, 0x02)},
       {0, 128, 256, 384, 512, 640, 640, 512, 428, 428, 428, 428},
       {32, 32, 32, 32, 32, 32, 32, 30, 28, 28, 28, 28}},
      // 428 below 856 is four steps of 107: the slide lands on the note exactly and stops
      // one tick later, so the volume slides on every tick of the row.
      {"tone portamento down with volume slide up, landing on the note",
       {Cell(856, 1), Fx(3, 0x6B), Cell(428, 0, 5, 0x20)},
       {856, 856, 856, 856, 856, 856, 856, 856, 856, 856, 856, 856, 856, 749, 642, 535, 428, 428},
       {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 34, 36, 38, 40, 42}},
      {"tone portamento up with volume slide down, landing on the note",
       {Cell(428, 1), Fx(3, 0x6B), Cell(856, 0, 5, 0x02)},
       {428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 535, 642, 749, 856, 856},
       {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 30, 28, 26, 24, 22}},
      {"tone portamento up with volume slide up ends both at the note",
       {Cell(428, 1), Fx(3, 0xFF), Cell(856, 0, 5, 0x30)},
       {428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 683, 856, 856, 856, 856},
       {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 35, 38, 38, 38, 38}},
      {"vibrato 4F", {Cell(428, 1, 4, 0x4F)}, {428, 428, 439, 449, 455, 457}, {}},
      // Phases 0, 60, 120, 180, 240: deltas 0, +29, +5, -28, -8, the last two cut at 28.
      {"vibrato at the lowest period goes no lower", {Cell(28, 1, 4, 0xFF)}, {28, 28, 57, 33, 28, 28}, {}},
      {"vibrato with volume slide goes on from the vibrato's phase",
       {Cell(428, 1, 4, 0x8C), Fx(6, 0x30)},
       {428, 428, 444, 451, 444, 428, 428, 412, 405, 412, 428, 444},
       {32, 32, 32, 32, 32, 32, 32, 35, 38, 41, 44, 47}},
      {"vibrato with volume slide down",
       {Cell(428, 1, 4, 0x8C), Fx(6, 0x03)},
       {},
       {32, 32, 32, 32, 32, 32, 32, 29, 26, 23, 20, 17}},
      {"tremolo 4F", {Cell(428, 1, 7, 0x4F)}, {}, {32, 43, 53, 59, 61, 59}},
      {"tremolo 84 swings below its base", {Cell(428, 1, 7, 0x84)}, {}, {32, 37, 39, 37, 32, 27}},
      // The second row goes on from phase 96 around the same 32; the plain row is 32 again.
      {"tremolo goes on around the volume it started from",
       {Cell(428, 1, 7, 0x4F), Fx(7, 0)},
       {},
       {32, 43, 53, 59, 61, 59, 32, 53, 43, 32, 21, 11, 32, 32, 32, 32, 32, 32}},
      {"a volume slide after a tremolo slides from the tremolo's base",
       {Cell(428, 1, 7, 0x4F), Fx(0xA, 0x02)},
       {},
       {32, 43, 53, 59, 61, 59, 32, 30, 28, 26, 24, 22}},
      {"volume slide down", {Cell(428, 1, 0xA, 0x02)}, {}, {32, 30, 28, 26, 24, 22}},
      {"volume slide up", {Cell(428, 1, 0xA, 0x20)}, {}, {32, 34, 36, 38, 40, 42}},
      {"volume slide x wins over y", {Cell(428, 1, 0xA, 0x21)}, {}, {32, 34, 36, 38, 40, 42}},
      {"volume slide stops at 0", {Cell(428, 1, 0xA, 0x0F)}, {}, {32, 17, 2, 0, 0, 0}},
      {"volume slide stops at 63", {Cell(428, 1, 0xA, 0xF0)}, {}, {32, 47, 62, 63, 63, 63}},
      {"A00 as the first slide does nothing", {Cell(428, 1, 0xA, 0)}, {}, v32},
      {"A00 repeats the last slide",
       {Cell(428, 1, 0xA, 0x03), Fx(0xA, 0)},
       {},
       {32, 29, 26, 23, 20, 17, 17, 14, 11, 8, 5, 2}},
      {"C40 gives 63", {Cell(428, 1, 0xC, 0x40)}, {}, std::vector<int>(6, 63)},
      {"C10", {Cell(428, 1, 0xC, 0x10)}, {}, std::vector<int>(6, 16)},
      {"fine portamento up", {Cell(428, 1, 0xE, 0x12)}, std::vector<int>(6, 426), {}},
      {"fine portamento down", {Cell(428, 1, 0xE, 0x22)}, std::vector<int>(6, 430), {}},
      {"fine portamento up stops at 28", {Cell(30, 1, 0xE, 0x1F)}, std::vector<int>(6, 28), {}},
      {"fine portamento down stops at 6848",
       {Cell(4064, 1, 2, 0xFF), Fx(2, 0), Fx(2, 0), Fx(0xE, 0x2F)},
       {4064, 4319, 4574, 4829, 5084, 5339, 5339, 5594, 5849, 6104, 6359, 6614,
        6614, 6848, 6848, 6848, 6848, 6848, 6848, 6848, 6848, 6848, 6848, 6848},
       {}},
      {"fine volume up", {Cell(428, 1, 0xE, 0xA3)}, {}, std::vector<int>(6, 35)},
      {"fine volume down", {Cell(428, 1, 0xE, 0xB3)}, {}, std::vector<int>(6, 29)},
      {"fine volume up stops at 63",
       {Cell(428, 1, 0xC, 60), Fx(0xE, 0xAF)},
       {},
       {60, 60, 60, 60, 60, 60, 63, 63, 63, 63, 63, 63}},
      {"fine volume down stops at 0", {Cell(428, 1, 0xC, 5), Fx(0xE, 0xBF)}, {}, {5, 5, 5, 5, 5, 5, 0, 0, 0, 0, 0, 0}},
      {"note cut", {Cell(428, 1, 0xE, 0xC2)}, {}, {32, 32, 0, 0, 0, 0}},
      {"EC0 never cuts within the row", {Cell(428, 1, 0xE, 0xC0)}, {}, v32},
      {"note delay", {Cell(428, 1, 0xE, 0xD2)}, {}, {0, 0, 32, 32, 32, 32}},
      {"ED0 stays silent for the row", {Cell(428, 1, 0xE, 0xD0)}, {}, std::vector<int>(6, 0)},
      {"unsupported extended effects do nothing",
       {Cell(428, 1, 0xE, 0x0F), Fx(0xE, 0x51)},
       std::vector<int>(12, 428),
       std::vector<int>(12, 32)},
      {"effect 8 does nothing", {Cell(428, 1, 8, 0xFF)}, std::vector<int>(6, 428), v32},
  };
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a channel with period 0 and an empty effect memory. Tone portamento 340 in a
    // first row climbs from there, 0, 64, 128, and A00 as the first slide has to find no speed
    // left over from the slide by 15 in the case before.
    TestModule mod = OneSampleSong();
    for (size_t r = 0; r < c.rows.size(); ++r) mod.Put(0, static_cast<int>(r), 0, c.rows[r]);
    Load(mod);
    // A list that is left out has size 0, so the other one sets the count: eighteen numbers play
    // three rows.
    const size_t ticks = std::max(c.periods.size(), c.volumes.size());
    std::vector<int> periods, volumes;
    for (size_t t = 0; t < ticks; ++t) {
      Tick();
      // Taken after the tick, so entry t is what tick t left behind.
      periods.push_back(channels[0].period);
      volumes.push_back(channels[0].volume);
    }
    if (!c.periods.empty()) {
      EXPECT_EQ(periods, c.periods);
    }
    if (!c.volumes.empty()) {
      EXPECT_EQ(volumes, c.volumes);
    }
    music::FreeModule();
  }
}

// A slide leaves a period that no note has; the arpeggio rows after it, and the plain row
// after those, play from the note's own period (63, entry 81; +1 is 60, +13 is 30).
TEST_F(EffectsTest, ArpeggioAfterASlidePlaysFromTheNote) {
  TestModule mod = OneSampleSong();
  mod.Put(0, 0, 0, Cell(63, 1, 1, 1));
  // Speed 5 already counts for this row, so the slide makes four steps, 63 down to 59, and the
  // twenty ticks below are four rows of five.
  mod.Put(0, 0, 1, Fx(0xF, 5));
  // High digit 0, low digit 1: only the third tick plays 60. The fourth is the base again and the
  // fifth the high digit, both 63.
  mod.Put(0, 1, 0, Fx(0, 0x01));
  // The digits the other way round: the 13 is due on the second and fifth ticks, which gives 63,
  // 30, 63, 63, 30.
  mod.Put(0, 2, 0, Fx(0, 0xD0));
  Load(mod);
  std::vector<int> periods;
  // The last five ticks are row 3, which has no cell and must return to 63 although the arpeggio
  // ended on 30.
  for (int t = 0; t < 20; ++t) {
    Tick();
    periods.push_back(channels[0].period);
  }
  EXPECT_EQ(periods,
            (std::vector<int>{63, 62, 61, 60, 59, 63, 63, 60, 63, 63, 63, 30, 63, 63, 30, 63, 63, 63, 63, 63}));
}

// A wave-table device only reloads a volume that is flagged as changed.
TEST_F(EffectsTest, TheVolumeATremoloGivesBackIsFlagged) {
  // In the table above this tremolo ends its row at 59, so going back to 32 is a real change of
  // volume.
  TestModule mod = OneSampleSong();
  mod.Put(0, 0, 0, Cell(428, 1, 7, 0x4F));
  Load(mod);
  for (int t = 0; t < 6; ++t) Tick();
  // A flag left by the tremolo's own ticks would satisfy the check below; once cleared, it can
  // only come from the next tick.
  channels[0].flags = 0;
  // The seventh tick is the first of row 1, which is empty.
  Tick();
  EXPECT_EQ(static_cast<int>(channels[0].volume), 32);
  EXPECT_TRUE(channels[0].flags & music::kFlagVolumeChanged);
}

TEST_F(EffectsTest, VibratoAndTremoloStayInRange) {
  TestModule mod;
  // Volumes near both ends: a swing of 29 would take 60 up to 89 and 5 down to -24, so channel 2
  // meets the upper limit and channel 3 the lower one.
  mod.samples = {{100, 60, 0, 0, 0}, {100, 5, 0, 0, 0}};
  mod.Put(0, 0, 0, Cell(428, 1, 4, 0x4F));
  // 28 is the lowest period, so the half of the vibrato that goes down has no room.
  mod.Put(0, 0, 1, Cell(28, 1, 4, 0xFF));
  mod.Put(0, 0, 2, Cell(428, 1, 7, 0x4F));
  mod.Put(0, 0, 3, Cell(428, 2, 7, 0x4F));
  for (int c = 0; c < 4; ++c) mod.Put(0, 1, c, Fx(c < 2 ? 4 : 7, 0));  // repeat through the memory
  // The speed is set by hand only after this, because loading fills in the same global song.
  Load(mod);
  // Two rows of 31 ticks: several whole waveform cycles.
  music::song.speed = 31;
  int low[4] = {99999, 99999, 99999, 99999}, high[4] = {0, 0, 0, 0};
  for (int t = 0; t < 62; ++t) {
    Tick();
    low[0] = std::min<int>(low[0], channels[0].period);
    high[0] = std::max<int>(high[0], channels[0].period);
    low[1] = std::min<int>(low[1], channels[1].period);
    high[1] = std::max<int>(high[1], channels[1].period);
    low[2] = std::min<int>(low[2], channels[2].volume);
    high[2] = std::max<int>(high[2], channels[2].volume);
    // Channel 3 is there for the lower limit only; its high value is neither kept nor checked.
    low[3] = std::min<int>(low[3], channels[3].volume);
  }
  // Depth 15 swings by 29 to either side: 428 - 29 is 399 and 428 + 29 is 457.
  EXPECT_EQ(low[0], 399);
  EXPECT_EQ(high[0], 457);
  // Without the limit this would be 28 - 29, or -1.
  EXPECT_EQ(low[1], 28);
  EXPECT_EQ(high[1], 28 + 29);
  EXPECT_EQ(high[2], 63);
  // The volume also has to swing below its base, so a channel stuck at 63 does not pass.
  EXPECT_LT(low[2], 60);
  EXPECT_EQ(low[3], 0);
}

TEST_F(EffectsTest, SampleOffsetIsLimitedToTheSample) {
  // The parameter counts steps of 256 bytes: 2 gives 512 and 4 gives 1024. The sample has 500
  // words, 1000 bytes, and counts 32 bytes of silence behind them, 1032 in all. So 5 (1280) and FF
  // (65280) are cut to 1032, while 1024 stands although it lies past the data.
  const std::pair<uint8_t, int> cases[] = {{0x02, 512},  {0x03, 768},  {0x04, 1024},
                                           {0x05, 1032}, {0xFF, 1032}, {0x00, 0}};
  for (auto [parameter, position] : cases) {
    SCOPED_TRACE(parameter);
    TestModule mod = OneSampleSong(500);
    mod.Put(0, 0, 0, Cell(428, 1, 9, parameter));
    Load(mod);
    Tick();
    EXPECT_EQ(channels[0].position, position);
    EXPECT_EQ(channels[0].fraction, 0);
    // The restart is flagged for an offset of 0 and for a cut one as well.
    EXPECT_TRUE(channels[0].flags & music::kFlagRestart);
    music::FreeModule();
  }
}

TEST_F(EffectsTest, RetriggerRestartsEveryYTicks) {
  // The ticks of row 0 on which the sample starts again. With six ticks a row, 92 does so on ticks
  // 2 and 4; tick 6 would already belong to the next row.
  const std::pair<uint8_t, std::vector<int>> cases[] = {
      {0x92, {2, 4}},
      {0x93, {3}},
      {0x91, {1, 2, 3, 4, 5}},
  };
  for (const auto& [parameter, restarts] : cases) {
    SCOPED_TRACE(parameter);
    TestModule mod = OneSampleSong();
    mod.Put(0, 0, 0, Cell(428, 1, 0xE, parameter));
    Load(mod);
    std::vector<int> seen;
    for (int t = 0; t < 6; ++t) {
      // A position that a restart does not leave: if it is 0 after the tick, this tick restarted
      // the sample.
      channels[0].position = 999;
      Tick();
      // Tick 0 is left out because the note itself starts there.
      if (t > 0 && channels[0].position == 0) seen.push_back(t);
    }
    EXPECT_EQ(seen, restarts);
    music::FreeModule();
  }
}

TEST_F(EffectsTest, E90RetriggersAfter256Ticks) {
  TestModule mod = OneSampleSong();
  mod.Put(0, 0, 0, Cell(428, 1, 0xE, 0x90));
  mod.Put(0, 0, 1, Fx(0xF, 0));     // 256 ticks a row
  // Without the repeat, tick 256 would read row 1, which has no retrigger. Held once more, row 0
  // lasts 512 ticks.
  mod.Put(0, 0, 2, Fx(0xE, 0xE1));  // held for one more row
  Load(mod);
  std::vector<int> seen;
  for (int t = 0; t < 512; ++t) {
    channels[0].position = 999;
    Tick();
    if (t > 0 && channels[0].position == 0) seen.push_back(t);
  }
  // The digit 0 stands for an interval of 256 ticks: no restart in the first pass, one at the
  // start of the repeat, and the next would be due on tick 512, just after the loop ends.
  EXPECT_EQ(seen, std::vector<int>{256});
}

TEST_F(EffectsTest, PatternDelayHoldsTheRowWhileTickHandlersRun) {
  TestModule mod = OneSampleSong();
  mod.Put(0, 0, 0, Cell(428, 1, 1, 1));
  // Two repeats on top of the row itself: 3 * 6 = 18 ticks before row 1.
  mod.Put(0, 0, 1, Fx(0xE, 0xE2));
  // A mark in a channel that is silent until now: its period turns to 856 when row 1 is read.
  mod.Put(0, 1, 2, Cell(856, 1));
  Load(mod);
  int ticks = 0;
  // The limit of 100 ends the loop should row 1 not come; the check of the count then fails.
  do {
    Tick();
    ++ticks;
  } while (channels[2].period != 856 && ticks < 100);
  EXPECT_EQ(ticks, 19);  // row 1 is read on the 19th tick
  // The slide moves on 17 of the 18 ticks. Only the very first is left out; the first tick of each
  // repeat slides like the others, or the result would be 428 - 15. The 19th tick reads an empty
  // cell in this channel and changes nothing.
  EXPECT_EQ(channels[0].period, 428 - 17);
}

// At speed 1 (channel 2) with row markers in channel 3, so each tick shows the row read.
TEST_F(EffectsTest, PatternLoopRepeatsPerChannel) {
  // One E6 cell: 60 marks the start of a loop in its channel, 6y goes back there y times.
  struct Loop {
    int row, channel;
    uint8_t parameter;
  };
  // The rows list has one entry for each tick. In the first case E62 goes from row 3 back to row 1
  // twice; then row 5 goes to row 0, since the start in row 1 belongs to channel 0, and channel 0
  // loops afresh. In the second, after the jump from row 4, the E61 in row 2 lets play go on to
  // row 3: it uses up the pass that row 4 began, so row 4 begins a new one each time round.
  const struct {
    const char* name;
    std::vector<Loop> loops;
    std::vector<int> rows;
  } cases[] = {
      {"two channels, one without E60 going back to row 0",
       {{1, 0, 0x60}, {3, 0, 0x62}, {5, 1, 0x61}},
       {0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 0, 1, 2, 3, 1, 2, 3, 1}},
      // The last pass clears the start: the later E61 of the same channel goes to row 0,
      // and the E60 it passes sets the start again.
      {"a loop after a finished one starts at row 0",
       {{1, 0, 0x60}, {2, 0, 0x61}, {4, 0, 0x61}},
       {0, 1, 2, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestModule mod = OneSampleSong();
    mod.Put(0, 0, 2, Fx(0xF, 1));
    // Effect 8 does nothing, so its parameter is free to carry the row number. 64 rows are the
    // whole pattern.
    for (int r = 0; r < 64; ++r) mod.Put(0, r, 3, Fx(8, static_cast<uint8_t>(r)));
    for (const Loop& l : c.loops) mod.Put(0, l.row, l.channel, Fx(0xE, l.parameter));
    Load(mod);
    std::vector<int> rows;
    for (size_t t = 0; t < c.rows.size(); ++t) {
      Tick();
      // At speed 1 each tick reads a row, so this is the number of the row just read.
      rows.push_back(channels[3].parameter);
    }
    EXPECT_EQ(rows, c.rows);
    music::FreeModule();
  }
}

TEST_F(EffectsTest, SetTempoReachesTheDriver) {
  // The lambda below captures nothing, so the list it fills has to be static; a static keeps its
  // contents when the test is repeated, hence the clear.
  static std::vector<int> tempos;
  tempos.clear();
  // Installed before the load, so a call made while loading would show as an extra entry.
  music::setTempoRoutine = [](uint8_t bpm) { tempos.push_back(bpm); };
  TestModule mod = OneSampleSong();
  mod.Put(0, 0, 0, Fx(0xF, 0x96));
  mod.Put(0, 1, 0, Fx(0xF, 0x20));
  // One effect with two meanings: 20 (32) still sets the tempo, 1F (31) already sets the speed and
  // must leave the tempo at 32.
  mod.Put(0, 2, 0, Fx(0xF, 0x1F));
  Load(mod);
  // Rows 0 and 1 take six ticks each, and the thirteenth tick reads row 2.
  for (int t = 0; t < 13; ++t) Tick();
  EXPECT_EQ(tempos, (std::vector<int>{150, 32}));
  EXPECT_EQ(music::song.tempo, 32);
  EXPECT_EQ(music::song.speed, 31);
}

TEST_F(EffectsTest, SyncCallsOnlyItsEntry) {
  static std::vector<int> calls;
  calls.clear();
  // The low digit of the E8 cell picks the entry, so 15 is the last one a song can name.
  music::syncCallbacks[3] = [] { calls.push_back(3); };
  music::syncCallbacks[15] = [] { calls.push_back(15); };
  TestModule mod = OneSampleSong();
  mod.Put(0, 0, 0, Fx(0xE, 0x83));
  mod.Put(0, 0, 1, Fx(0xE, 0x84));  // empty entry: skipped
  mod.Put(0, 1, 2, Fx(0xE, 0x8F));
  Load(mod);
  // Two rows of six ticks. Each call must come once, when its row is read, and not again on the
  // five ticks that follow.
  for (int t = 0; t < 12; ++t) Tick();
  EXPECT_EQ(calls, (std::vector<int>{3, 15}));
}

}  // namespace
}  // namespace musictest
