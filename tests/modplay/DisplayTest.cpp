#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modplay/Display.h"
#include "modplay/Meters.h"

namespace {

using modplay::DrawPlayer;
using modplay::PlayerView;
using modplay::ShownWidth;

PlayerView Playing() {
  PlayerView v;
  v.file = "songs/tune.mod";
  v.fileNumber = 2;
  v.files = 3;
  v.title = "A Tune";
  v.layout = "6CHN";
  v.card = "sb16: Sound Blaster Pro (Stereo) at 220h";
  v.channels = 6;
  v.position = 12;
  v.positions = 40;
  v.row = 33;
  v.pattern = 17;
  v.seconds = 83.44;
  v.passSeconds = 185.2;
  v.pass = 2;
  v.passes = 3;
  v.levels = {modplay::kFullLevel, 0, 64, 100, 20, 5, 0, 0};
  v.muted = {false, false, true, false, false, false, false, false};
  v.volume = 60;
  return v;
}

std::string Plain(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      i = line.find('m', i);
      continue;
    }
    out += line[i];
  }
  return out;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(ModplayDisplay, EightyColumnsShowTheSongTheChannelsAndTheKeys) {
  const std::vector<std::string> lines = DrawPlayer(Playing(), 80, false);
  // Title, layout and card, where, six channels, volume, keys.
  ASSERT_EQ(lines.size(), 3u + 6 + 2);
  for (const std::string& line : lines) {
    EXPECT_LE(ShownWidth(line), 79) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  }
  EXPECT_EQ(lines[0], "\"A Tune\"  (2 of 3)  songs/tune.mod");
  EXPECT_EQ(lines[1], "6CHN, 6 channels, on sb16: Sound Blaster Pro (Stereo) at 220h");
  EXPECT_EQ(lines[2], "position  12 (of 40)  row 33  pattern  17  time 1:23.4 of 3:05.2  pass 2 of 3");
  // A full level fills the bar, none leaves it empty; the muted channel is marked and
  // shows no level at all.
  const std::string full = lines[3];
  EXPECT_EQ(full.rfind(" 1 ", 0), 0u);
  EXPECT_EQ(Count(full, "█"), static_cast<size_t>(79 - 3 - 7)) << full;
  EXPECT_EQ(Count(lines[4], "█"), 0u);
  EXPECT_EQ(Count(lines[5], "█"), 0u);
  EXPECT_NE(lines[5].find("muted"), std::string::npos) << lines[5];
  EXPECT_EQ(lines[6].rfind(" 4 ", 0), 0u);
  EXPECT_EQ(Count(lines[6], "█"), static_cast<size_t>(100 * 69 / 128)) << lines[6];
  for (const size_t i : {3u, 4u, 6u, 7u, 8u}) EXPECT_EQ(lines[i].find("muted"), std::string::npos) << lines[i];
  EXPECT_NE(lines[9].find("volume"), std::string::npos);
  EXPECT_NE(lines[9].find("60/63"), std::string::npos);
  EXPECT_EQ(lines[9].find("paused"), std::string::npos);
  for (const char* key : {"space pause", "position", "1-8 mute", "+/- volume", "h hold", "n next", "q quit"}) {
    EXPECT_NE(lines[10].find(key), std::string::npos) << key;
  }
}

TEST(ModplayDisplay, ColourChangesNothingButTheColours) {
  PlayerView v = Playing();
  v.paused = true;
  v.held = true;
  const std::vector<std::string> plain = DrawPlayer(v, 80, false);
  const std::vector<std::string> coloured = DrawPlayer(v, 80, true);
  ASSERT_EQ(plain.size(), coloured.size());
  size_t colouredLines = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(Plain(coloured[i]), plain[i]);
    EXPECT_LE(ShownWidth(coloured[i]), 79);
    if (coloured[i].find("\x1b[") != std::string::npos) ++colouredLines;
    // Every colour is ended on its own line.
    EXPECT_EQ(2 * Count(coloured[i], "\x1b[0m"), Count(coloured[i], "\x1b[")) << coloured[i];
  }
  EXPECT_GE(colouredLines, 8u);  // title, bars, volume line, keys
  EXPECT_NE(plain[9].find("paused"), std::string::npos);
  EXPECT_NE(plain[9].find("pattern held"), std::string::npos);
}

TEST(ModplayDisplay, ANarrowTerminalGetsTheOneLineProgress) {
  PlayerView v = Playing();
  const std::vector<std::string> forty = DrawPlayer(v, 40, true);
  ASSERT_EQ(forty.size(), 1u);
  EXPECT_EQ(forty[0], "position  12  row 33  time 1:23.4");
  v.paused = true;
  EXPECT_EQ(DrawPlayer(v, 40, false)[0], "position  12  row 33  time 1:23.4  paus");
  EXPECT_EQ(DrawPlayer(v, 12, false)[0], "position  1");
  // The full display from its least width, at which it still fits.
  const std::vector<std::string> least = DrawPlayer(Playing(), modplay::kFullDisplayWidth, true);
  EXPECT_GT(least.size(), 1u);
  for (const std::string& line : least) EXPECT_LE(ShownWidth(line), modplay::kFullDisplayWidth - 1) << line;
  EXPECT_EQ(DrawPlayer(Playing(), modplay::kFullDisplayWidth - 1, true).size(), 1u);
}

TEST(ModplayDisplay, FourChannelsGetFourBarsAndOddTextIsShownPlain) {
  PlayerView v = Playing();
  v.channels = 4;
  v.title = std::string("T\x01\xff", 3);
  v.passes = 1;
  v.passSeconds = 0;
  const std::vector<std::string> lines = DrawPlayer(v, 120, false);
  ASSERT_EQ(lines.size(), 3u + 4 + 2);
  EXPECT_EQ(lines[0].rfind("\"T..\"", 0), 0u);
  // No pass limit to tell: the time alone.
  EXPECT_EQ(lines[2], "position  12 (of 40)  row 33  pattern  17  time 1:23.4");
  for (const std::string& line : lines) EXPECT_LE(ShownWidth(line), 79) << line;
}

// The driver's level is the sample byte, read as unsigned, times the volume / 64.
TEST(ModplayMeters, LevelsBecomeTheDistanceFromSilence) {
  struct Case {
    int byte;
    int volume;
    int amplitude;
  } cases[] = {
      {0, 63, 0}, {64, 63, 63}, {127, 63, 125}, {255, 63, 1}, {192, 63, 63}, {128, 63, 126}, {128, 32, 64}, {200, 0, 0},
  };
  for (const Case& c : cases) {
    const auto level = static_cast<uint16_t>(c.byte * c.volume / 64);
    EXPECT_EQ(modplay::Amplitude(level, static_cast<uint8_t>(c.volume)), c.amplitude) << c.byte << " " << c.volume;
  }
}

}  // namespace
