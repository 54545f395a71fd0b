#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/RunProgram.h"

namespace {

std::string Program() { return INTRO_C_PATH; }

RunResult Headless(const std::string& options, const std::string& dir) {
  return RunCommand(Program() + " --headless " + options, dir + "/log");
}

TEST(IntroCRun, HeadlessRunIsRepeatableAndEndsWithTheReport) {
  const std::string a = Scratch("c_capture_a"), b = Scratch("c_capture_b");
  const RunResult first = Headless("--frames 200 --capture " + a + " --capture-every 50", a);
  const RunResult second = Headless("--frames 200 --capture " + b + " --capture-every 50", b);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(first.err, "");  // no underruns either
  const auto frames = Pngs(a);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(Pngs(b), frames);
  for (const std::string& f : frames) EXPECT_EQ(ReadAll(a + "/" + f), ReadAll(b + "/" + f)) << f;

  // The closing text: an empty row, four logo rows, an empty row, the credits and the
  // hardware lines, all from the top of the cleared screen.
  std::vector<std::string> rows;
  std::istringstream out(first.out);
  for (std::string row; std::getline(out, row);) rows.push_back(row);
  ASSERT_GE(rows.size(), 15u) << first.out;
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[5], "");
  EXPECT_EQ(rows[6].substr(0, 22), "Code ,Font ,Logo .... ");
  EXPECT_EQ(rows[7].substr(0, 22), "Music ............... ");
  EXPECT_EQ(rows[9].substr(0, 22), "Graphics Card ....... ");
  // The card the host gives when none is named.
  EXPECT_EQ(rows[10], "Sound Card .......... Sound Blaster Pro (Stereo) (220 ,7 ,1)");
  EXPECT_EQ(rows[12].substr(0, 12), "Greetings : ");
}

TEST(IntroCRun, OnlyTheExactWordShowsTheHiddenPart) {
  const char* words[] = {"", "maple", "MAPLE"};
  std::string second[3];
  for (int i = 0; i < 3; ++i) {
    const std::string dir = Scratch("c_word");
    const RunResult r = Headless("--frames 2 --capture " + dir + " " + words[i], dir);
    ASSERT_EQ(r.exitCode, 0) << words[i] << ": " << r.err;
    // Shown frame 1 is the cleared display: each frame is copied after its retrace.
    second[i] = ReadAll(dir + "/frame_000002.png");
    ASSERT_FALSE(second[i].empty()) << words[i];
  }
  EXPECT_TRUE(second[1] == second[0]);
  EXPECT_FALSE(second[2] == second[0]);
}

TEST(IntroCRun, OnlyEscapeEndsTheShow) { ExpectOnlyEscapeEndsTheShow(Program()); }

TEST(IntroCRun, ABadLineTableEndsTheProgramInTextMode) {
  const std::string dir = Scratch("c_bad");
  const std::string exe = ReadAll(Program());
  const size_t textOffset = TextSectionOffset(exe, INTRO_C_LINES);
  ASSERT_EQ(exe[textOffset], 12);
  struct Case {
    const char* name;
    size_t keep;
    int countByte;  // new line count, or -1
    const char* word;
    const char* expected;  // empty: the show runs
  };
  const Case cases[] = {
      {"short", exe.size() - 3, -1, "", "ends early"},
      // Readable, but the pages would run past the lines read.
      {"partial_page", exe.size(), 7, "", "line count 7 does not fill whole pages of 6"},
      {"eleven", exe.size(), 11, "", "line count 11 does not fill whole pages of 6"},
      // The hidden part replaces the table with its own twelve lines.
      {"hidden", exe.size(), 7, "MAPLE", ""},
  };
  for (const Case& c : cases) {
    const std::string copy = dir + "/intro_c_" + c.name;
    std::string bytes = exe.substr(0, c.keep);
    if (c.countByte >= 0) bytes[textOffset] = static_cast<char>(c.countByte);
    const RunResult r = RunCopy(bytes, copy, std::string("--headless --frames 10 ") + c.word);
    if (*c.expected == '\0') {
      EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    } else {
      ExpectRunError(r, copy, c.expected);
    }
  }
}

}  // namespace
