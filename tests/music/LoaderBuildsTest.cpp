// The loader in both builds: signatures, the pattern and length limits, volumes, loop
// tails and the cells as the sequencer finds them.
#include <array>

#include "BuildsFixture.h"

namespace buildstest {
namespace {

using music::song;

class LoaderBuildsTest : public BuildsTest {};

struct Layout {
  int samples;
  int channels;
  bool operator==(const Layout&) const = default;
};
void PrintTo(const Layout& l, std::ostream* os) { *os << l.samples << " samples, " << l.channels << " channels"; }

TEST_F(LoaderBuildsTest, SignaturesOfThirtyOneSampleFiles) {
  const std::tuple<const char*, int, Both<Layout>> cases[] = {
      {"M.K.", 4, {{31, 4}, {31, 4}}}, {"FLT4", 4, {{31, 4}, {31, 4}}}, {"6CHN", 6, {{31, 6}, {31, 6}}},
      {"8CHN", 8, {{31, 8}, {31, 8}}}, {"FLT8", 8, {{31, 8}, {31, 4}}},
  };
  for (const auto& [signature, channels, layout] : cases) {
    SCOPED_TRACE(signature);
    TestModule mod = OneSampleSong(4);
    mod.signature = signature;
    mod.channels = channels;
    ASSERT_FALSE(Load(mod).failed) << music::ModuleMessage();
    EXPECT_EQ((Layout{song.sampleCount, song.channelCount}), layout.Mine());
    music::FreeModule();
  }
}

// A 15-sample file whose pattern data happens to hold one of these texts where the
// signature would be: the full build takes it for a 31-sample module, the older build,
// which does not know the text, for what it is.
TEST_F(LoaderBuildsTest, SignaturesTheOlderBuildDoesNotKnow) {
  const std::pair<const char*, Both<Layout>> cases[] = {
      {"M!K!", {{31, 4}, {15, 4}}}, {"4CHN", {{31, 4}, {15, 4}}}, {"OCTA", {{31, 8}, {15, 4}}}};
  for (const auto& [text, layout] : cases) {
    SCOPED_TRACE(text);
    TestModule mod = OneSampleSong(1000);
    mod.signature = "none";
    // Offset 1080 is row 30, channel 0 of the first pattern, which starts at 600.
    mod.Put(0, 30, 0,
            RawCell{static_cast<uint8_t>(text[0]), static_cast<uint8_t>(text[1]), static_cast<uint8_t>(text[2]),
                    static_cast<uint8_t>(text[3])});
    mod.Put(0, 0, 0, Cell(428, 1));
    ASSERT_FALSE(Load(mod).failed) << music::ModuleMessage();
    EXPECT_EQ((Layout{song.sampleCount, song.channelCount}), layout.Mine());
    if (music::kOlderVariant) {
      EXPECT_EQ(song.songLength, 1);
      EXPECT_EQ(song.samples[0].length, 2000 + 32);
    }
    music::FreeModule();
  }
}

TEST_F(LoaderBuildsTest, PatternLimit) {
  const std::pair<uint8_t, Both<uint16_t>> cases[] = {{63, {0, 0}}, {64, {0, music::kErrTooManyPatterns}}};
  for (const auto& [highest, code] : cases) {
    SCOPED_TRACE(highest);
    TestModule mod = OneSampleSong(4);
    mod.order = {0, highest};
    EXPECT_EQ(Load(mod).code, code.Mine()) << music::ModuleMessage();
    if (code.Mine() == 0) {
      EXPECT_EQ(song.patternCount, highest + 1);
    }
    music::FreeModule();
  }
}

TEST_F(LoaderBuildsTest, SampleLengthLimit) {
  constexpr uint16_t kTooLong = music::kErrSampleTooLong;
  const std::pair<uint16_t, Both<uint16_t>> cases[] = {
      {31413, {0, 0}}, {31414, {kTooLong, 0}}, {32051, {kTooLong, 0}}, {32052, {kTooLong, kTooLong}}};
  for (const auto& [words, code] : cases) {
    SCOPED_TRACE(words);
    TestModule mod = OneSampleSong(words);
    const music::MusicResult r = Load(mod);
    EXPECT_EQ(r.code, code.Mine()) << music::ModuleMessage();
    EXPECT_EQ(r.failed, code.Mine() != 0);
    if (!r.failed) {
      EXPECT_EQ(song.samples[0].length, words * 2 + 32);
    }
    music::FreeModule();
  }
}

// 64 stays 64 in the older build; above that there is no volume row, so it is 64 too.
TEST_F(LoaderBuildsTest, Volumes) {
  const std::pair<uint8_t, Both<int>> cases[] = {{0, {0, 0}}, {63, {63, 63}}, {64, {63, 64}}, {65, {63, 64}}};
  for (const auto& [volume, loaded] : cases) {
    SCOPED_TRACE(static_cast<int>(volume));
    ASSERT_FALSE(Load(OneSampleSong(50, volume)).failed);
    EXPECT_EQ(song.samples[0].volume, loaded.Mine());
    music::FreeModule();
  }
}

const Both<int> kTail{2708, 764};

// An unlooped sample plays its data, then silence; the older loader also silences its
// last data byte.
TEST_F(LoaderBuildsTest, UnloopedSampleTail) {
  ASSERT_FALSE(Load(OneSampleSong(50)).failed);
  const music::SampleEntry& e = song.samples[0];
  EXPECT_EQ(e.length, 132);
  EXPECT_EQ(e.loopLength, 32);
  EXPECT_EQ(e.block[98], SampleByte(0, 98));
  const Both<int> last{SampleByte(0, 99), 0};
  EXPECT_EQ(e.block[99], last.Mine());
  int nonzero = 0;
  for (int i = 100; i < 100 + kTail.Mine(); ++i) nonzero += e.block[i] != 0;
  EXPECT_EQ(nonzero, 0);
}

TEST_F(LoaderBuildsTest, LoopedSampleTailRepeatsTheLoop) {
  TestModule mod;
  mod.samples = {TestSample{100, 40, 80, 20, 0}};
  ASSERT_FALSE(Load(mod).failed);
  const music::SampleEntry& e = song.samples[0];
  EXPECT_EQ(e.length, 200);
  EXPECT_EQ(e.loopLength, 40);
  int wrong = 0;
  for (int i = 0; i < kTail.Mine(); ++i) wrong += e.block[200 + i] != SampleByte(0, 160 + i % 40);
  EXPECT_EQ(wrong, 0);
}

// Sample 31, period 856, effect F20: the full build stores note 30h and effect 16 (set
// tempo), the older build the module's own four bytes.
TEST_F(LoaderBuildsTest, CellsAsTheSequencerFindsThem) {
  TestModule mod = OneSampleSong(4);
  mod.Put(0, 0, 0, Cell(856, 0x1F, 0xF, 0x20));
  ASSERT_FALSE(Load(mod).failed);
  const Both<std::array<uint8_t, 4>> stored{{0xB0, 0x0F, 0x80, 0x20}, {0x13, 0x58, 0xFF, 0x20}};
  const music::NoteCell& cell = song.orderList[0][0];
  EXPECT_EQ((std::array<uint8_t, 4>{cell.bytes[0], cell.bytes[1], cell.bytes[2], cell.bytes[3]}), stored.Mine());
}

}  // namespace
}  // namespace buildstest
