#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/SyntheticModule.h"
#include "modplay/Controls.h"
#include "modplay/Render.h"
#include "music/Channel.h"
#include "music/Mixer.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/Sequencer.h"
#include "pc/Machine.h"

namespace {

using modplay::Command;
using modplay::Controls;
using modplay::Effect;
using modplay::KeyPress;

std::vector<std::string> Names(const std::vector<KeyPress>& keys) {
  std::vector<std::string> names;
  for (const KeyPress& k : keys) {
    switch (k.command) {
      case Command::kPause: names.push_back("pause"); break;
      case Command::kPrevious: names.push_back("previous"); break;
      case Command::kNext: names.push_back("next"); break;
      case Command::kMute: names.push_back("mute" + std::to_string(k.channel)); break;
      case Command::kLouder: names.push_back("louder"); break;
      case Command::kQuieter: names.push_back("quieter"); break;
      case Command::kHold: names.push_back("hold"); break;
      case Command::kNextFile: names.push_back("file"); break;
      case Command::kQuit: names.push_back("quit"); break;
    }
  }
  return names;
}

using Keys = std::vector<std::string>;

TEST(ModplayKeys, BytesBecomeKeysAlsoWhenASequenceIsSplit) {
  struct Case {
    std::vector<std::string> reads;
    Keys keys;
  } cases[] = {
      {{" qQnNhH"}, {"pause", "quit", "quit", "file", "file", "hold", "hold"}},
      {{"18", "90"}, {"mute0", "mute7"}},
      {{"+=-_"}, {"louder", "louder", "quieter", "quieter"}},
      {{"\x1b[C\x1b[D"}, {"next", "previous"}},
      {{"\x1bOC\x1bOD"}, {"next", "previous"}},  // the terminal's application mode
      {{"\x1b", "[", "C"}, {"next"}},
      {{"\x1b[", "D1"}, {"previous", "mute0"}},
      // Other sequences are eaten whole: a modified arrow, a function key.
      {{"\x1b[1;5C", "\x1b[15~", "q"}, {"quit"}},
      {{"\x1b[A\x1b[B"}, {}},
      // A lone Escape before a key leaves the key.
      {{"\x1bq"}, {"quit"}},
      {{"\x1b\x1b[C"}, {"next"}},
      {{"x\r\n\x03"}, {}},
  };
  for (const Case& c : cases) {
    modplay::KeyReader reader;
    Keys got;
    for (const std::string& read : c.reads) {
      const Keys some = Names(reader.Feed(read));
      got.insert(got.end(), some.begin(), some.end());
    }
    EXPECT_EQ(got, c.keys) << c.reads.front();
  }
}

// Three positions of four channels, loaded on a machine of its own.
class ModplayControls : public ::testing::Test {
protected:
  pc::Machine machine{pc::MachineConfig{}};
  pc::ScopedMachine use{machine};

  void SetUp() override {
    testmod::Module m(4, 3);
    m.order = {0, 1, 2};
    std::string error;
    ASSERT_TRUE(modplay::LoadSong(m.Bytes(), error)) << error;
    music::ResetPlayer();
    music::ResetSong();
  }
  void TearDown() override { music::FreeModule(); }

  static int Position() { return music::GetSongPosition(); }
};

TEST_F(ModplayControls, ArrowsSetThePositionWithinTheSong) {
  Controls controls;
  const KeyPress next{Command::kNext};
  const KeyPress previous{Command::kPrevious};
  ASSERT_EQ(Position(), 0);
  EXPECT_EQ(controls.Apply(next), Effect::kMovedForward);
  EXPECT_EQ(Position(), 64);
  EXPECT_EQ(controls.Apply(next), Effect::kMovedForward);
  EXPECT_EQ(Position(), 2 * 64);
  // From the last position to the song's end, which plays position 0 next.
  EXPECT_EQ(controls.Apply(next), Effect::kMovedForward);
  EXPECT_EQ(Position(), 3 * 64);
  EXPECT_EQ(music::LoadPosition().nextPosition, 3);

  music::SetSongPosition(2 * 64 + 40);
  EXPECT_EQ(controls.Apply(previous), Effect::kMovedBack);
  EXPECT_EQ(Position(), 64);  // row 0 of the position before
  EXPECT_EQ(controls.Apply(previous), Effect::kMovedBack);
  EXPECT_EQ(controls.Apply(previous), Effect::kMovedBack);
  EXPECT_EQ(Position(), 0);
}

TEST_F(ModplayControls, DigitsMuteTheSongsChannelsOnly) {
  Controls controls;
  EXPECT_EQ(controls.Apply({Command::kMute, 0}), Effect::kChanged);
  EXPECT_EQ(music::channels[0].enableMask.load(), 0);
  EXPECT_EQ(controls.Apply({Command::kMute, 3}), Effect::kChanged);
  EXPECT_EQ(music::channels[3].enableMask.load(), 0);
  EXPECT_EQ(music::channels[1].enableMask.load(), 255);
  EXPECT_EQ(controls.Apply({Command::kMute, 0}), Effect::kChanged);
  EXPECT_EQ(music::channels[0].enableMask.load(), 255);
  // The song has four channels: 5 to 8 do nothing.
  EXPECT_EQ(controls.Apply({Command::kMute, 4}), Effect::kNone);
  EXPECT_EQ(music::channels[4].enableMask.load(), 0);
}

TEST_F(ModplayControls, PlusAndMinusStepTheMasterVolumeAndTheChoiceStays) {
  Controls controls;
  ASSERT_EQ(music::masterVolume.load(), 255);
  // Full already: the library's start value is kept, not cut to the 252 the operation gives.
  EXPECT_EQ(controls.Apply({Command::kLouder}), Effect::kNone);
  EXPECT_EQ(music::masterVolume.load(), 255);
  EXPECT_EQ(controls.Apply({Command::kQuieter}), Effect::kChanged);
  EXPECT_EQ(music::masterVolume.load(), 60 * 4);
  EXPECT_EQ(Controls::Volume(), 60);
  for (int i = 0; i < 25; ++i) controls.Apply({Command::kQuieter});
  EXPECT_EQ(music::masterVolume.load(), 0);
  controls.Apply({Command::kLouder});
  EXPECT_EQ(music::masterVolume.load(), 3 * 4);
  for (int i = 0; i < 25; ++i) controls.Apply({Command::kLouder});
  EXPECT_EQ(music::masterVolume.load(), 63 * 4);

  controls.Apply({Command::kQuieter});
  // The next song starts with the volume chosen.
  music::ResetPlayer();
  ASSERT_EQ(music::masterVolume.load(), 255);
  controls.SongStarts();
  EXPECT_EQ(music::masterVolume.load(), 60 * 4);
}

TEST_F(ModplayControls, HoldPauseNextFileAndQuit) {
  Controls controls;
  EXPECT_EQ(controls.Apply({Command::kHold}), Effect::kChanged);
  EXPECT_TRUE(music::patternHold.load());
  controls.Apply({Command::kHold});
  EXPECT_FALSE(music::patternHold.load());

  EXPECT_EQ(controls.Apply({Command::kPause}), Effect::kPauseToggled);
  EXPECT_TRUE(controls.Paused());
  controls.Apply({Command::kPause});
  EXPECT_FALSE(controls.Paused());

  EXPECT_EQ(controls.Apply({Command::kNextFile}), Effect::kNextFile);
  EXPECT_EQ(controls.Apply({Command::kQuit}), Effect::kQuit);
  // None of them moved the song.
  EXPECT_EQ(Position(), 0);
  EXPECT_EQ(music::masterVolume.load(), 255);
}

}  // namespace
