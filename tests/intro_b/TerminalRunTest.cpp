// The programs with standard output on a terminal (a pseudo-terminal of script(1)), read
// back as the terminal shows it; skipped where script is missing.
#include "common/RunProgram.h"

namespace {

// The lines a terminal shows after `bytes`: line feeds, carriage returns, cursor up (CSI n
// A) and clear to the end of the screen (CSI J); colours are dropped.
std::vector<std::string> Shown(const std::string& bytes) {
  std::vector<std::string> lines(1);
  size_t row = 0, column = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t end = i + 2;
      while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end]))) ++end;
      if (end == bytes.size()) break;
      const std::string parameter = bytes.substr(i + 2, end - i - 2);
      if (bytes[end] == 'A') {
        const size_t up = parameter.empty() ? 1 : std::stoul(parameter);
        row = up > row ? 0 : row - up;
      } else if (bytes[end] == 'J') {
        lines.resize(row + 1);
        lines[row].resize(std::min(lines[row].size(), column));
      }
      i = end;
    } else if (c == '\n') {
      if (++row == lines.size()) lines.emplace_back();
    } else if (c == '\r') {
      column = 0;
    } else {
      if (lines[row].size() < column) lines[row].resize(column, ' ');
      lines[row].replace(column, 1, 1, c);
      ++column;
    }
  }
  return lines;
}

size_t Count(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                           [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

RunResult OnTerminal(const std::string& options) {
  return RunCommand("script -q -e -c " + testsupport::Quoted(std::string(INTRO_B_PATH) + " " + options) + " /dev/null");
}

TEST(TerminalRun, EachLineIsShownOnceAndTheModeSwitchClearsThePrompt) {
  if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "needs script(1)";
  const RunResult show = OnTerminal("--headless --key 1:space --frames 100");
  ASSERT_EQ(show.exitCode, 0) << show.err << show.out;
  const std::vector<std::string> shown = Shown(show.out);
  EXPECT_EQ(Count(shown, "Press any key"), 0u) << show.out;
  EXPECT_EQ(Count(shown, "Graphics Card : "), 1u) << show.out;
  EXPECT_NE(shown[4].find("Code ,Font and Logo"), std::string::npos) << show.out;

  const RunResult low = OnTerminal("--headless --memory 200 --frames 10");
  EXPECT_EQ(low.exitCode, 1) << low.out;
  EXPECT_EQ(Count(Shown(low.out), "Low Memory 40688"), 1u) << low.out;
}

}  // namespace
