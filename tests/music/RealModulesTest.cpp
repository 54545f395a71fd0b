#include <algorithm>
#include <filesystem>

#include "MusicFixture.h"

namespace musictest {
namespace {

namespace fs = std::filesystem;

class RealModulesTest : public MusicTest {};

// Loads every module of the collection and plays a few minutes of it, checking that
// the sequencer and the effects keep every value in its range.
TEST_F(RealModulesTest, EveryModuleLoadsAndPlays) {
  const fs::path dir = INTROS_MODS_DIR;
  std::error_code error;
  if (!fs::is_directory(dir, error))
    GTEST_SKIP() << "no module collection at " << dir << " (set INTROS_MODS_DIR)";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if (extension == ".mod") files.push_back(entry.path());
  }
  if (files.empty()) GTEST_SKIP() << "no .mod files in " << dir;
  std::sort(files.begin(), files.end());

  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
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
    music::FreeModule();
  }
}

}  // namespace
}  // namespace musictest
