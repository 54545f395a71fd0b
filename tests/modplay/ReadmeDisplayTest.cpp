// The README shows the display as an example; it is the display drawn for what it says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "modplay/Display.h"
#include "modplay/Meters.h"

namespace {

// The lines of the README's first example block after `start`, trailing blanks left off.
std::vector<std::string> ReadmeBlock(const std::string& start) {
  std::ifstream in(README_PATH);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const size_t at = s.find("```\n" + start);
  if (at == std::string::npos) return {};
  const size_t end = s.find("\n```", at + 4);
  std::vector<std::string> lines;
  std::istringstream block(s.substr(at + 4, end - at - 4));
  for (std::string l; std::getline(block, l);) lines.push_back(l);
  return lines;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The channel bars of the example, counted in full blocks and eighths.
int LevelFor(int eighths) {
  // At 80 columns a bar has 69 cells.
  for (int level = 0; level <= modplay::kFullLevel; ++level) {
    if (level * 69 * 8 / modplay::kFullLevel == eighths) return level;
  }
  return -1;
}

TEST(ReadmeDisplay, TheExampleIsWhatTheDisplayDraws) {
  const std::vector<std::string> readme = ReadmeBlock("\"Night Drive\"");
  ASSERT_EQ(readme.size(), 9u) << "the README's display example is not found";
  modplay::PlayerView v;
  v.file = "song.mod";
  v.title = "Night Drive";
  v.layout = "M.K.";
  v.card = "sb16: Sound Blaster Pro (Stereo) at 220h";
  v.channels = 4;
  v.position = 5;
  v.positions = 24;
  v.row = 17;
  v.pattern = 9;
  v.seconds = 52.3;
  v.passSeconds = 198.7;
  v.levels = {LevelFor(51 * 8 + 6), LevelFor(21 * 8 + 4), 0, LevelFor(38 * 8 + 2)};
  v.muted[2] = true;
  v.volume = 60;
  const std::vector<std::string> drawn = modplay::DrawPlayer(v, 80, false);
  ASSERT_EQ(drawn.size(), readme.size());
  for (size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(Trimmed(drawn[i]), readme[i]) << "line " << i + 1;

  // And the one line of a narrow terminal.
  const std::vector<std::string> narrow = ReadmeBlock("position   5  row 17");
  ASSERT_EQ(narrow.size(), 1u);
  EXPECT_EQ(modplay::DrawPlayer(v, 50, false), narrow);
}

}  // namespace
