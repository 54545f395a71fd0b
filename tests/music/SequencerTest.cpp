#include "MusicFixture.h"

namespace musictest {
namespace {

using music::channels;
using music::sequencer;

constexpr int kMarker = 3;  // the channel whose effect-8 parameter names each row

class SequencerTest : public MusicTest {
protected:
  // Every row of the given patterns names itself as pattern * 64 + row.
  static void Mark(TestModule& mod, int patterns) {
    for (int p = 0; p < patterns; ++p)
      for (int r = 0; r < 64; ++r) mod.Put(p, r, kMarker, Fx(8, static_cast<uint8_t>(p * 64 + r)));
  }

  // The rows read during `ticks` ticks, as their markers.
  static std::vector<int> RowsRead(int ticks) {
    std::vector<int> rows;
    for (int t = 0; t < ticks; ++t) {
      channels[kMarker].parameter = 255;
      Tick();
      if (channels[kMarker].parameter != 255) rows.push_back(channels[kMarker].parameter);
    }
    return rows;
  }

  // Ticks until the next row is read.
  static int TicksToNextRow() {
    for (int t = 1; t < 100000; ++t) {
      channels[kMarker].parameter = 255;
      Tick();
      if (channels[kMarker].parameter != 255) return t;
    }
    return -1;
  }

  static int Row(int pattern, int row) { return pattern * 64 + row; }
};

TEST_F(SequencerTest, FirstTickReadsRowZeroAndRowsFollowAtTheSpeed) {
  TestModule mod = OneSampleSong();
  Mark(mod, 1);
  Load(mod);
  EXPECT_EQ(sequencer.tickCounter, 1);
  EXPECT_EQ(music::LoadPosition().rowCursor, 64);
  EXPECT_EQ(RowsRead(1), std::vector<int>{Row(0, 0)});
  EXPECT_EQ(music::LoadPosition().nextPosition, 1);
  EXPECT_EQ(music::LoadPosition().rowCursor, 1);
  EXPECT_EQ(TicksToNextRow(), 6);
  EXPECT_EQ(channels[kMarker].parameter, Row(0, 1));
  EXPECT_EQ(TicksToNextRow(), 6);
}

TEST_F(SequencerTest, SpeedEffectSetsTicksPerRow) {
  const std::pair<uint8_t, int> cases[] = {{0, 256}, {1, 1}, {3, 3}, {31, 31}};
  for (auto [parameter, ticks] : cases) {
    SCOPED_TRACE(parameter);
    TestModule mod = OneSampleSong();
    Mark(mod, 1);
    mod.Put(0, 0, 2, Fx(0xF, parameter));
    Load(mod);
    EXPECT_EQ(RowsRead(1), std::vector<int>{Row(0, 0)});
    EXPECT_EQ(TicksToNextRow(), ticks);
    EXPECT_EQ(TicksToNextRow(), ticks);
    EXPECT_EQ(music::song.speed, parameter);
    music::FreeModule();
  }
}

TEST_F(SequencerTest, SongRepeatsFromPositionZeroWithoutAPause) {
  TestModule mod = OneSampleSong();
  mod.order = {2, 0, 1};
  Mark(mod, 3);
  mod.Put(2, 0, 2, Fx(0xF, 1));
  for (int p = 0; p < 3; ++p) mod.Put(p, 0, 1, Fx(0xD, 0));
  Load(mod);
  EXPECT_EQ(RowsRead(7),
            (std::vector<int>{Row(2, 0), Row(0, 0), Row(1, 0), Row(2, 0), Row(0, 0), Row(1, 0), Row(2, 0)}));
}

TEST_F(SequencerTest, WholePatternsPlayInOrder) {
  TestModule mod = OneSampleSong();
  mod.order = {1, 0};
  Mark(mod, 2);
  mod.Put(1, 0, 2, Fx(0xF, 1));
  Load(mod);
  const std::vector<int> rows = RowsRead(130);
  ASSERT_EQ(rows.size(), 130u);
  for (int i = 0; i < 130; ++i) EXPECT_EQ(rows[i], Row(i / 64 % 2 == 0 ? 1 : 0, i % 64)) << i;
}

struct JumpCase {
  const char* name;
  RawCell first, second;  // channels 0 and 1 of pattern 0, row 1
  int expected;           // the row read after it
};

TEST_F(SequencerTest, PatternBreakAndPositionJump) {
  const JumpCase cases[] = {
      {"D10 is row 16, not 10", Fx(0xD, 0x10), Fx(0, 0), Row(1, 16)},
      {"D40 is row 0", Fx(0xD, 0x40), Fx(0, 0), Row(1, 0)},
      {"D3F", Fx(0xD, 0x3F), Fx(0, 0), Row(1, 63)},
      {"B02", Fx(0xB, 2), Fx(0, 0), Row(2, 0)},
      {"B03 is behind the end", Fx(0xB, 3), Fx(0, 0), Row(0, 0)},
      {"BFF", Fx(0xB, 0xFF), Fx(0, 0), Row(0, 0)},
      {"B00 replays the first position", Fx(0xB, 0), Fx(0, 0), Row(0, 0)},
      {"B02 then D05", Fx(0xB, 2), Fx(0xD, 5), Row(2, 5)},
      {"D05 then B02: the later cursor wins", Fx(0xD, 5), Fx(0xB, 2), Row(2, 0)},
  };
  for (const JumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestModule mod = OneSampleSong();
    mod.order = {0, 1, 2};
    Mark(mod, 3);
    mod.Put(0, 0, 2, Fx(0xF, 1));
    mod.Put(0, 1, 0, c.first);
    mod.Put(0, 1, 1, c.second);
    Load(mod);
    EXPECT_EQ(RowsRead(3), (std::vector<int>{Row(0, 0), Row(0, 1), c.expected}));
    music::FreeModule();
  }
}

TEST_F(SequencerTest, PatternHoldRepeatsThePatternOfTheNextPosition) {
  TestModule mod = OneSampleSong();
  mod.order = {0, 1, 2};
  Mark(mod, 3);
  mod.Put(0, 0, 2, Fx(0xF, 1));
  for (int p = 0; p < 3; ++p) mod.Put(p, 0, 1, Fx(0xD, 0));
  Load(mod);
  EXPECT_EQ(RowsRead(1), std::vector<int>{Row(0, 0)});
  music::patternHold = true;
  EXPECT_EQ(RowsRead(3), (std::vector<int>{Row(1, 0), Row(1, 0), Row(1, 0)}));
  music::patternHold = false;
  EXPECT_EQ(RowsRead(3), (std::vector<int>{Row(1, 0), Row(2, 0), Row(0, 0)}));
}

TEST(NotePeriod, ShiftsTheBaseOctave) {
  const std::pair<uint8_t, uint16_t> cases[] = {{0x30, 856},  {0x5B, 113}, {0x28, 1076}, {0x00, 6848},
                                                {0x0B, 3624}, {0x7B, 28},  {0x40, 428}};
  for (auto [note, period] : cases) EXPECT_EQ(music::NotePeriod(note), period) << int(note);
}

class NoteTest : public SequencerTest {
protected:
  void SetUp() override {
    TestModule mod;
    mod.samples = {{500, 40, 0, 0, 0}, {300, 20, 0, 100, 0}};
    mod.Put(0, 0, 0, Cell(428, 1));
    mod.Put(0, 1, 0, Cell(856, 0, 3, 0x10));  // tone portamento: no restart
    mod.Put(0, 2, 0, Cell(428, 0, 5, 0x01));  // with volume slide: restarts
    mod.Put(0, 3, 0, Cell(0, 2));             // sample only: new data, same position
    mod.Put(0, 4, 0, Cell(214));              // note only: current sample from 0
    mod.Put(0, 5, 0, Cell(0, 2));             // the same sample again
    mod.Put(0, 0, 1, Fx(0xF, 1));
    Load(mod);
  }
};

TEST_F(NoteTest, NotesAndSampleNumbersSetTheChannel) {
  music::Channel& c = channels[0];
  Tick();
  EXPECT_EQ(c.period, 428);
  EXPECT_EQ(c.notePeriod, 428);
  EXPECT_EQ(c.sampleNumber, 1);
  EXPECT_EQ(c.volume, 40);
  EXPECT_EQ(c.length, 1032);
  EXPECT_EQ(c.block, music::song.samples[0].block);
  EXPECT_EQ(c.flags,
            music::kFlagNewSample | music::kFlagRestart | music::kFlagVolumeForced | music::kFlagVolumeChanged);

  c.flags = 0;
  c.position = 700;
  c.fraction = 99;
  Tick();
  EXPECT_EQ(c.position, 700);
  EXPECT_EQ(c.fraction, 99);
  EXPECT_EQ(c.flags, 0);
  EXPECT_EQ(c.notePeriod, 856);
  EXPECT_EQ(c.period, 428);  // the slide starts from the old period
  EXPECT_EQ(c.rowPeriod, 428);

  c.position = 700;
  Tick();
  EXPECT_EQ(c.position, 0);
  EXPECT_EQ(c.flags, music::kFlagRestart);
  EXPECT_EQ(c.notePeriod, 428);

  c.flags = 0;
  c.position = 250;
  c.volume = 5;
  Tick();
  EXPECT_EQ(c.position, 250);
  EXPECT_EQ(c.sampleNumber, 2);
  EXPECT_EQ(c.volume, 20);
  EXPECT_EQ(c.block, music::song.samples[1].block);
  EXPECT_EQ(c.length, 600);
  EXPECT_EQ(c.loopLength, 200);
  EXPECT_EQ(c.flags, music::kFlagNewSample | music::kFlagVolumeForced | music::kFlagVolumeChanged);

  c.flags = 0;
  c.position = 250;
  c.volume = 5;
  Tick();
  EXPECT_EQ(c.position, 0);
  EXPECT_EQ(c.volume, 5);  // no sample number: the volume stays
  EXPECT_EQ(c.block, music::song.samples[1].block);
  EXPECT_EQ(c.period, 214);
  EXPECT_EQ(c.flags, music::kFlagRestart);

  c.flags = 0;
  Tick();
  EXPECT_EQ(c.flags, music::kFlagVolumeForced | music::kFlagVolumeChanged);
  EXPECT_EQ(c.volume, 20);
}

TEST_F(SequencerTest, ResetSongSilencesEveryChannel) {
  TestModule mod = OneSampleSong();
  mod.signature = "6CHN";
  mod.channels = 6;
  Load(mod);
  for (int i = 0; i < music::kChannels; ++i) {
    SCOPED_TRACE(i);
    const music::Channel& c = channels[i];
    EXPECT_EQ(c.block, music::song.silenceBlock);
    EXPECT_EQ(c.length, 32);
    EXPECT_EQ(c.loopLength, 32);
    EXPECT_EQ(c.handler, music::IdleHandler);
    EXPECT_EQ(c.enableMask, i < 6 ? 255 : 0);
    EXPECT_EQ(c.sampleNumber, 0);
    EXPECT_EQ(c.period, 0);
  }
  EXPECT_EQ(sequencer.channelCount, 6);
  EXPECT_EQ(music::song.speed, 6);
  EXPECT_EQ(music::song.tempo, 125);
}

TEST_F(SequencerTest, AnUndefinedSampleNumberPlaysSilence) {
  TestModule mod = OneSampleSong();
  mod.Put(0, 0, 0, Cell(428, 40));
  Load(mod);
  Tick();
  EXPECT_EQ(channels[0].block, music::song.silenceBlock);
  EXPECT_EQ(channels[0].volume, 0);
  EXPECT_EQ(channels[0].sampleNumber, 40);
}

}  // namespace
}  // namespace musictest
