// The mixer's tables and bytes in both builds: the step table's two formulas at the
// programs' rate, the divided volume table against the older signed one, and what four
// channels sum to in the ring.
#include "BuildsFixture.h"
#include "music/DriverTable.h"
#include "music/LeveledSample.h"
#include "music/Mixer.h"

namespace buildstest {
namespace {

class MixerBuildsTest : public BuildsTest {
protected:
  ~MixerBuildsTest() override { music::ResetMixer(); }

  // Where the player puts the ring: the program's image, behind its PSP.
  uint16_t ImageSegment() const { return static_cast<uint16_t>(machine.dos.Layout().pspSegment + 0x10); }

  // The programs' 41 kHz: mixRate10 4100, or the older rate argument 410.
  static void SetProgramsRate(uint16_t rate10) {
#if MUSIC_OLDER_VARIANT
    music::rateValue = music::RateValueOf(static_cast<uint16_t>(rate10 / 10));
#else
    music::mixRate10 = rate10;
#endif
  }
};

TEST_F(MixerBuildsTest, StepTable) {
  struct Case {
    uint16_t rate10;
    int period;
    Both<int> step;
  };
  const Case cases[] = {
      {4100, 428, {208, 210}}, {4100, 113, {790, 797}}, {4100, 11, {8122, 8192}},
      {4100, 10, {0, 0}},      {4100, 6848, {13, 13}},  {100, 11, {65535, 65535}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    SetProgramsRate(c.rate10);
    music::BuildStepTable();
    EXPECT_EQ(music::stepTable[c.period], c.step.Mine());
  }
}

// What one channel adds at a volume row: unsigned and divided for the full build's
// speaker, signed and divided toward zero in the older build (a byte of two's complement).
TEST_F(MixerBuildsTest, VolumeTableOfFourChannels) {
  struct Case {
    int row;
    uint8_t sample;
    Both<int> entry;
  };
  const Case cases[] = {
      {64, 0x7F, {63, 31}},   {64, 0x80, {0, 0xE0}}, {0, 0x55, {32, 0}}, {64, 0xFF, {31, 0}},
      {64, 0xFB, {30, 0xFF}}, {32, 0x40, {40, 8}},   {1, 0xFF, {31, 0}},
  };
#if MUSIC_OLDER_VARIANT
  music::BuildVolumeTableSigned(4);
#else
  music::BuildVolumeTableDivided(4);
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    SCOPED_TRACE(static_cast<int>(c.sample));
    EXPECT_EQ(music::volumeTable[c.row][c.sample], c.entry.Mine());
  }
}

// The vector kernel works a row's entries out as the table's builder does: every byte at
// every row for every channel count of each builder comes out as its table entry, the
// last bytes behind the 16-byte steps too.
TEST_F(MixerBuildsTest, LeveledBytesAreTheTableEntries) {
  if (!music::vectorMixing) GTEST_SKIP() << "no vector kernel on this processor";
  std::vector<uint8_t> block(256 + 9);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 167 + 3);
#if MUSIC_OLDER_VARIANT
  void (*const builders[])(uint8_t) = {music::BuildVolumeTableSigned};
#else
  void (*const builders[])(uint8_t) = {music::BuildVolumeTableDivided, music::BuildVolumeTableScaled};
#endif
  for (auto build : builders) {
    for (int n = 0; n < 256; ++n) {
      build(static_cast<uint8_t>(n));
      for (int row = 0; row < music::kVolumeRows; ++row) {
        const auto size = static_cast<uint32_t>(block.size());
        const uint8_t* leveled = music::LeveledBytes(0, static_cast<uint8_t>(row), block.data(), 0, size);
        for (uint32_t i = 0; i < size; ++i) {
          ASSERT_EQ(leveled[i], music::volumeTable[row][block[i]])
              << "builder " << (build == builders[0] ? 0 : 1) << ", " << n << " channels, row " << row
              << ", sample byte " << static_cast<int>(block[i]);
        }
      }
    }
  }
  music::ForgetLeveledSamples();
}

// One channel plays a sample of one repeated byte at full volume, three are silent: the
// full build sums scaled unsigned entries and shifts, the older one sums signed entries
// and adds 128. Both come to the same byte but where the older division rounds toward 0.
TEST_F(MixerBuildsTest, FourChannelsInTheRing) {
  const std::pair<int8_t, Both<int>> cases[] = {
      {64, {143, 143}}, {-64, {112, 113}}, {127, {158, 159}}, {-128, {97, 97}}};
#if MUSIC_OLDER_VARIANT
  music::DriverTable mono = {music::MakeTemplate("$"), nullptr, nullptr, nullptr, nullptr,
                             music::RenderTickMono,    0,       0,       0};
#else
  music::DriverTable mono = {music::kDeviceBlaster,
                             music::MakeTemplate("$"),
                             nullptr,
                             nullptr,
                             nullptr,
                             music::RenderTickBlaster,
                             nullptr,
                             nullptr,
                             0,
                             0,
                             0};
#endif
  for (const auto& [value, byte] : cases) {
    SCOPED_TRACE(static_cast<int>(value));
    TestModule mod = OneSampleSong(100, 64);
    mod.Put(0, 0, 0, Cell(428, 1));
    ASSERT_FALSE(Load(mod).failed);
    const music::SampleEntry& e = music::song.samples[0];
    for (int i = 0; i < e.length; ++i) e.block[i] = static_cast<uint8_t>(value);
    SetProgramsRate(4100);
    music::BuildStepTable();
#if MUSIC_OLDER_VARIANT
    music::PlaceRing(ImageSegment(), 0);
    music::BuildVolumeTableSigned(4);
#else
    music::PlaceRing(ImageSegment(), 0, music::kRingBytes);
    music::BuildVolumeTableScaled(4);
#endif
    music::currentDriver = &mono;
    music::outputRing.chunkBytes.store(64);
    music::outputRing.writePos.store(0);
    music::outputRing.readPos.store(music::kParkedReadPos);
    music::producerEnabled.store(true);
    music::FillRing();
    EXPECT_EQ(music::outputRing.writePos.load(), 64);
    int wrong = 0;
    for (int i = 0; i < 64; ++i) wrong += music::outputRing.bytes[i] != byte.Mine();
    EXPECT_EQ(wrong, 0) << "first byte " << static_cast<int>(music::outputRing.bytes[0]);
    music::ResetMixer();
    music::FreeModule();
  }
}

}  // namespace
}  // namespace buildstest
