// A vibrato only colours the rows it stands in: on the next row without one the note
// sounds at its own period again, in both builds.
#include "BuildsFixture.h"

namespace buildstest {
namespace {

using music::channels;

class VibratoEndBuildsTest : public BuildsTest {};

std::vector<int> Repeat(int value, size_t n) { return std::vector<int>(n, value); }

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Speed 6: the period of channel 0 after each tick of two rows, a vibrato 4F on note
// period 428, then the row given.
TEST_F(VibratoEndBuildsTest, TheNoteGetsItsPeriodBackOnTheNextRowWithoutVibrato) {
  // The first row's wave, twice as deep in the older build.
  const Both<std::vector<int>> vibrato{{428, 428, 439, 449, 455, 457}, {428, 428, 450, 470, 483, 487}};
  struct Case {
    const char* name;
    RawCell next;
    Both<std::vector<int>> nextPeriods;
  };
  const Case cases[] = {
      {"a plain row", Fx(0, 0), {Repeat(428, 6), Repeat(428, 6)}},
      {"a volume slide", Fx(0xA, 0x01), {Repeat(428, 6), Repeat(428, 6)}},
      {"a fine volume slide", Fx(0xE, 0xA1), {Repeat(428, 6), Repeat(428, 6)}},
      {"a portamento up", Fx(1, 2), {{428, 426, 424, 422, 420, 418}, {428, 426, 424, 422, 420, 418}}},
      // Another vibrato row goes on from where the wave stands.
      {"4F again", Fx(4, 0x4F), {{457, 455, 449, 439, 428, 417}, {487, 428, 450, 470, 483, 487}}},
      {"vibrato and volume slide", Fx(6, 0x01), {{457, 455, 449, 439, 428, 417}, {487, 483, 470, 450, 428, 406}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestModule mod = OneSampleSong();
    mod.Put(0, 0, 0, Cell(428, 1, 4, 0x4F));
    mod.Put(0, 1, 0, c.next);
    ASSERT_FALSE(Load(mod).failed) << music::ModuleMessage();
    std::vector<int> seen;
    for (int t = 0; t < 12; ++t) {
      Tick();
      seen.push_back(channels[0].period);
    }
    EXPECT_EQ(seen, Join(vibrato.Mine(), c.nextPeriods.Mine()));
    music::FreeModule();
  }
}

}  // namespace
}  // namespace buildstest
