#include <cstdio>
#include <filesystem>
#include <string>

#include "MusicFixture.h"

namespace musictest {
namespace {

namespace fs = std::filesystem;

class RealModulesTest : public MusicTest, public ::testing::WithParamInterface<std::string> {};

// Loads each module of the collection and plays a few minutes of it, checking that the
// sequencer and the effects keep every value in its range.
TEST_P(RealModulesTest, LoadsAndPlaysInRange) {
  if (GetParam().empty()) INTROS_NO_MODULES(INTROS_MODS_DIR);
  const fs::path file = fs::path(INTROS_MODS_DIR) / GetParam();
  const music::MusicResult r = music::LoadModuleFile(file.c_str());
  ASSERT_FALSE(r.failed) << music::ModuleMessage();
  if (music::ModuleWarning()) std::printf("%s: %s\n", file.filename().c_str(), music::ModuleMessage());
  const music::Song& song = music::song;
  EXPECT_TRUE(song.channelCount == 4 || song.channelCount == 6 || song.channelCount == 8);
  EXPECT_EQ(song.sampleCount, 31);
  EXPECT_GE(song.songLength, 1);
  for (int i = 0; i < music::kMaxSamples; ++i) {
    const music::SampleEntry& e = song.samples[i];
    ASSERT_NE(e.block, nullptr) << i;
    ASSERT_GT(e.loopLength, 0) << i;
    ASSERT_LE(e.loopLength, e.length) << i;
    ASSERT_LE(e.volume, 63) << i;
  }
  // About three minutes at 50 ticks a second.
  for (int t = 0; t < 9000; ++t) {
    Tick();
    const music::SongPosition p = music::LoadPosition();
    ASSERT_LT(p.rowCursor, 128) << t;
    const ptrdiff_t cell = music::sequencer.currentPattern - song.patternBlock;
    ASSERT_GE(cell, 0);
    ASSERT_LT(cell, song.patternCount * 64 * song.channelCount);
    for (int c = 0; c < song.channelCount; ++c) {
      const music::Channel& ch = music::channels[c];
      ASSERT_LE(ch.period, music::kHighestPeriod) << t << " " << c;
      ASSERT_LE(ch.volume, 63) << t << " " << c;
      ASSERT_LE(ch.position, ch.length) << t << " " << c;
    }
  }
}

// Listed when the tests run, so the tests follow the modules that are there.
INSTANTIATE_TEST_SUITE_P(Mods, RealModulesTest, ::testing::ValuesIn(testsupport::RealModuleNames(INTROS_MODS_DIR)),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           return testsupport::ParameterName(p.param);
                         });

}  // namespace
}  // namespace musictest
