// The sequencer and the effects, case by case in both builds: where the older build
// differs (volume limit 64, no memory for 1, 2 and A, deeper vibrato and tremolo with
// their phase resets, retrigger, periods kept as stored, the tick decrement, the pattern
// loop's four-channel step) and where both give the same.
#include "BuildsFixture.h"

namespace buildstest {
namespace {

using music::channels;

class EffectsBuildsTest : public BuildsTest {};

struct TickCase {
  const char* name;
  std::vector<RawCell> rows;       // channel 0, rows 0.. of the only pattern
  Both<std::vector<int>> periods;  // channel 0 after each tick; empty: not checked
  Both<std::vector<int>> volumes;
};

std::vector<int> Repeat(int value, size_t n) { return std::vector<int>(n, value); }

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Speed 6; sample 1 has volume 32.
TEST_F(EffectsBuildsTest, PeriodsAndVolumesTickByTick) {
  const std::vector<int> slide = {32, 29, 26, 23, 20, 17};
  const std::vector<int> up = {428, 424, 420, 416, 412, 408};
  const TickCase cases[] = {
      {"C40", {Cell(428, 1, 0xC, 0x40)}, {}, {Repeat(63, 6), Repeat(64, 6)}},
      {"volume slide up stops at the limit",
       {Cell(428, 1, 0xA, 0xF0)},
       {},
       {{32, 47, 62, 63, 63, 63}, {32, 47, 62, 64, 64, 64}}},
      {"fine volume up stops at the limit",
       {Cell(428, 1, 0xC, 60), Fx(0xE, 0xAF)},
       {},
       {Join(Repeat(60, 6), Repeat(63, 6)), Join(Repeat(60, 6), Repeat(64, 6))}},
      {"A00 repeats the last slide only in the full build",
       {Cell(428, 1, 0xA, 0x03), Fx(0xA, 0)},
       {},
       {Join(slide, {17, 14, 11, 8, 5, 2}), Join(slide, Repeat(17, 6))}},
      {"100 repeats the last portamento only in the full build",
       {Cell(428, 1, 1, 4), Fx(1, 0)},
       {Join(up, {408, 404, 400, 396, 392, 388}), Join(up, Repeat(408, 6))},
       {}},
      {"200 shares the memory of 1 only in the full build",
       {Cell(428, 1, 1, 4), Fx(2, 0)},
       {Join(up, {408, 412, 416, 420, 424, 428}), Join(up, Repeat(408, 6))},
       {}},
      // The older tone portamento keeps its own speed, which effect 1 does not touch.
      {"300 after a portamento up",
       {Cell(856, 1, 3, 0x10), Fx(1, 8), Fx(3, 0)},
       {{0, 16, 32, 48, 64, 80, 80, 72, 64, 56, 48, 40, 40, 48, 56, 64, 72, 80},
        {0, 16, 32, 48, 64, 80, 80, 72, 64, 56, 48, 40, 40, 56, 72, 88, 104, 120}},
       {}},
      // Twice as deep in the older build, whose new parameter starts the wave again.
      {"vibrato 4F, then 4F again",
       {Cell(428, 1, 4, 0x4F), Fx(4, 0x4F)},
       {{428, 428, 439, 449, 455, 457, 457, 455, 449, 439, 428, 417},
        {428, 428, 450, 470, 483, 487, 487, 428, 450, 470, 483, 487}},
       {}},
      // Below 28 the older vibrato goes on under 0, which wraps the 16-bit period.
      {"vibrato 8F around period 40",
       {Cell(40, 1, 4, 0x8F), Fx(4, 0)},
       {{40, 40, 61, 69, 61, 40, 40, 28, 28, 28, 40, 61}, {40, 40, 82, 99, 82, 40, 40, 65534, 65517, 65534, 40, 82}},
       {}},
      {"tremolo 4F, then 700",
       {Cell(428, 1, 7, 0x4F), Fx(7, 0)},
       {},
       {{32, 43, 53, 59, 61, 59, 32, 53, 43, 32, 21, 11}, {32, 32, 54, 64, 64, 64, 32, 64, 64, 54, 32, 10}}},
      // The older cells keep the module's period; the full build plays the note's.
      {"a period between table entries", {Cell(850, 1)}, {Repeat(808, 6), Repeat(850, 6)}, {}},
      {"period 1082", {Cell(1082, 1)}, {Repeat(1076, 6), Repeat(1082, 6)}, {}},
      {"arpeggio 47", {Cell(856, 1, 0, 0x47)}, {{856, 678, 570, 856, 678, 570}, {856, 678, 570, 856, 678, 570}}, {}},
      {"tone portamento down to the note",
       {Cell(856, 1), Cell(428, 0, 3, 0xFF)},
       {Join(Repeat(856, 7), {601, 428, 428, 428, 428}), Join(Repeat(856, 7), {601, 428, 428, 428, 428})},
       {}},
      {"note cut", {Cell(428, 1, 0xE, 0xC2)}, {}, {{32, 32, 0, 0, 0, 0}, {32, 32, 0, 0, 0, 0}}},
      {"note delay", {Cell(428, 1, 0xE, 0xD2)}, {}, {{0, 0, 32, 32, 32, 32}, {0, 0, 32, 32, 32, 32}}},
  };
  for (const TickCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestModule mod = OneSampleSong();
    for (size_t r = 0; r < c.rows.size(); ++r) mod.Put(0, static_cast<int>(r), 0, c.rows[r]);
    ASSERT_FALSE(Load(mod).failed) << music::ModuleMessage();
    const std::vector<int>& periods = c.periods.Mine();
    const std::vector<int>& volumes = c.volumes.Mine();
    std::vector<int> seenPeriods, seenVolumes;
    for (size_t t = 0; t < std::max(periods.size(), volumes.size()); ++t) {
      Tick();
      seenPeriods.push_back(channels[0].period);
      seenVolumes.push_back(channels[0].volume);
    }
    if (!periods.empty()) {
      EXPECT_EQ(seenPeriods, periods);
    }
    if (!volumes.empty()) {
      EXPECT_EQ(seenVolumes, volumes);
    }
    music::FreeModule();
  }
}

// The full build counts again from y after each restart; the older one from the whole
// parameter byte (E9y), so within a row only the first restart comes.
TEST_F(EffectsBuildsTest, RetriggerTicks) {
  const std::pair<uint8_t, Both<std::vector<int>>> cases[] = {
      {0x92, {{2, 4}, {2}}},
      {0x91, {{1, 2, 3, 4, 5}, {1}}},
      {0x93, {{3}, {3}}},
  };
  for (const auto& [parameter, restarts] : cases) {
    SCOPED_TRACE(parameter);
    TestModule mod = OneSampleSong();
    mod.Put(0, 0, 0, Cell(428, 1, 0xE, parameter));
    ASSERT_FALSE(Load(mod).failed);
    std::vector<int> seen;
    for (int t = 0; t < 6; ++t) {
      channels[0].position = 999;
      Tick();
      if (t > 0 && channels[0].position == 0) seen.push_back(t);
    }
    EXPECT_EQ(seen, restarts.Mine());
    music::FreeModule();
  }
}

// A note under tone portamento slides without a restart in the full build; the older one
// starts the sample again.
TEST_F(EffectsBuildsTest, ToneportamentoNoteRestartsOnlyInTheOlderBuild) {
  TestModule mod = OneSampleSong();
  mod.Put(0, 0, 0, Cell(428, 1));
  mod.Put(0, 1, 0, Cell(856, 0, 3, 0x10));
  ASSERT_FALSE(Load(mod).failed);
  for (int t = 0; t < 6; ++t) Tick();
  channels[0].position = 999;
  channels[0].flags = 0;
  Tick();
  const Both<int> position{999, 0};
  EXPECT_EQ(channels[0].position, position.Mine());
  EXPECT_EQ((channels[0].flags & music::kFlagRestart) != 0, music::kOlderVariant);
}

// The ticks at which rows are read, seen through a marker in channel 3 of every row.
std::vector<int> RowTicks(int ticks) {
  std::vector<int> at;
  int last = -1;
  for (int t = 0; t < ticks; ++t) {
    music::SequencerTick();
    for (int c = 0; c < music::sequencer.channelCount; ++c) music::RunChannelHandler(channels[c]);
    if (channels[3].parameter != last) at.push_back(t);
    last = channels[3].parameter;
  }
  return at;
}

TEST_F(EffectsBuildsTest, SpeedAndTempo) {
  struct Case {
    const char* name;
    RawCell effect;  // in channel 0 of row 0
    int ticks;
    Both<std::vector<int>> rows;
  };
  const Case cases[] = {
      {"speed 6", Fx(8, 0), 19, {{0, 6, 12, 18}, {0, 6, 12, 18}}},
      {"speed 3", Fx(0xF, 3), 10, {{0, 3, 6, 9}, {0, 3, 6, 9}}},
      // The full build holds a row of speed 0 for 256 ticks, the older one for none.
      {"speed 0", Fx(0xF, 0), 258, {{0, 256}, {0, 1, 2, 3}}},
      // The older tempo takes 320/256 of a tick off each tick; what is left below 0 goes
      // into the low byte, the high byte becomes the speed.
      {"tempo 125", Fx(0xF, 0x7D), 19, {{0, 6, 12, 18}, {0, 5, 11, 16}}},
      {"tempo 150", Fx(0xF, 0x96), 13, {{0, 6, 12}, {0, 4, 8, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestModule mod = OneSampleSong();
    mod.Put(0, 0, 0, c.effect);
    for (int r = 0; r < 64; ++r) mod.Put(0, r, 3, Fx(8, static_cast<uint8_t>(0x40 + r)));
    ASSERT_FALSE(Load(mod).failed);
    std::vector<int> rows = RowTicks(c.ticks);
    const std::vector<int>& expected = c.rows.Mine();
    if (rows.size() > expected.size()) rows.resize(expected.size());
    EXPECT_EQ(rows, expected);
    music::FreeModule();
  }
}

// Jumps and breaks land on the same row in both builds, whatever their order in the row.
TEST_F(EffectsBuildsTest, PositionJumpAndBreak) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, RawCell>> row1;  // (channel, cell) in row 1 of pattern 0
    std::vector<int> markers;                   // channel 3 after each tick
  };
  const Case cases[] = {
      {"B02", {{0, Fx(0xB, 2)}}, {0x40, 0x41, 0x60, 0x61}},
      {"D03", {{0, Fx(0xD, 3)}}, {0x40, 0x41, 0x53, 0x54}},
      {"B02 then D01", {{0, Fx(0xB, 2)}, {1, Fx(0xD, 1)}}, {0x40, 0x41, 0x61, 0x62}},
      {"D01 then B02", {{0, Fx(0xD, 1)}, {1, Fx(0xB, 2)}}, {0x40, 0x41, 0x60, 0x61}},
      {"B00", {{0, Fx(0xB, 0)}}, {0x40, 0x41, 0x40, 0x41}},
      {"B05 behind the end", {{0, Fx(0xB, 5)}}, {0x40, 0x41, 0x40, 0x41}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestModule mod = OneSampleSong();
    mod.order = {0, 1, 2};
    mod.Put(0, 0, 2, Fx(0xF, 1));
    for (int p = 0; p < 3; ++p) {
      for (int r = 0; r < 8; ++r) mod.Put(p, r, 3, Fx(8, static_cast<uint8_t>(0x40 + 16 * p + r)));
    }
    for (const auto& [channel, cell] : c.row1) mod.Put(0, 1, channel, cell);
    ASSERT_FALSE(Load(mod).failed);
    std::vector<int> markers;
    for (size_t t = 0; t < c.markers.size(); ++t) {
      Tick();
      markers.push_back(channels[3].parameter);
    }
    EXPECT_EQ(markers, c.markers);
    music::FreeModule();
  }
}

// E60 marks the current row in the full build. The older one steps back a four-channel
// row from the next row: in an eight-channel song the loop comes back half a row late,
// with channels 4..7 of row 1 in channels 0..3.
TEST_F(EffectsBuildsTest, PatternLoopStart) {
  const std::pair<int, Both<std::vector<int>>> cases[] = {
      {4,
       {{0x40, 0x41, 0x42, 0x43, 0x41, 0x42, 0x43, 0x41, 0x42, 0x43, 0x44},
        {0x40, 0x41, 0x42, 0x43, 0x41, 0x42, 0x43, 0x41, 0x42, 0x43, 0x44}}},
      {8, {{0x40, 0x41, 0x42, 0x43, 0x41, 0x42, 0x43, 0x41, 0x42, 0x43, 0x44}, {0x40, 0x41, 0x42, 0x43, 0x81}}},
  };
  for (const auto& [channelCount, expected] : cases) {
    SCOPED_TRACE(channelCount);
    TestModule mod = OneSampleSong();
    mod.signature = channelCount == 8 ? "8CHN" : "M.K.";
    mod.channels = channelCount;
    mod.Put(0, 0, 1, Fx(0xF, 1));
    for (int r = 0; r < 64; ++r) {
      mod.Put(0, r, 3, Fx(8, static_cast<uint8_t>(0x40 + r)));
      if (channelCount == 8) mod.Put(0, r, 7, Fx(8, static_cast<uint8_t>(0x80 + r)));
    }
    mod.Put(0, 1, 0, Fx(0xE, 0x60));
    mod.Put(0, 3, 0, Fx(0xE, 0x62));
    ASSERT_FALSE(Load(mod).failed);
    std::vector<int> markers;
    for (size_t t = 0; t < expected.Mine().size(); ++t) {
      Tick();
      markers.push_back(channels[3].parameter);
    }
    EXPECT_EQ(markers, expected.Mine());
    music::FreeModule();
  }
}

}  // namespace
}  // namespace buildstest
