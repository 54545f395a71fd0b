#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "RunProgram.h"

namespace {

std::string Program() { return INTRO_A_PATH; }

TEST(IntroARun, HeadlessCaptureIsRepeatableAndPrintsTheTextOffset) {
  const std::string a = Scratch("capture_a"), b = Scratch("capture_b");
  const RunResult first = RunCommand(Program() + " --headless --frames 300 --capture " + a + " --capture-every 50", a + "/log");
  const RunResult second = RunCommand(Program() + " --headless --frames 300 --capture " + b + " --capture-every 50", b + "/log");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(second.exitCode, 0) << second.err;
  const auto frames = Pngs(a);
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(Pngs(b), frames);
  for (const std::string& f : frames) EXPECT_EQ(ReadAll(a + "/" + f), ReadAll(b + "/" + f)) << f;

  // The first line is where the text section starts: its count byte, then each line and
  // its terminator, to the end of the file.
  const std::string offsetLine = first.out.substr(0, first.out.find('\n'));
  const auto offset = std::stoull(offsetLine);
  EXPECT_EQ(offsetLine, std::to_string(offset));  // no leading spaces or zeros
  const std::string exe = ReadAll(Program());
  std::istringstream lines(ReadAll(INTRO_A_LINES));
  size_t textBytes = 1, count = 0;
  for (std::string l; std::getline(lines, l); ++count) textBytes += l.size() + 1;
  EXPECT_EQ(exe.size() - offset, textBytes);
  EXPECT_EQ(static_cast<uint8_t>(exe[offset]), count);
}

TEST(IntroARun, TheSongPlaysThroughEachSoundBlaster) {
  struct Case {
    const char* card;
    bool stereo;
  } cases[] = {{"sb1", false}, {"sb", false}, {"sbpro", true}, {"sb16", true}};
  for (const Case& c : cases) {
    const std::string dir = Scratch(std::string("sound_") + c.card);
    const RunResult run =
        RunCommand(Program() + " --headless --frames 210 --card " + c.card + " --wav " + dir + "/a.wav", dir + "/log");
    ASSERT_EQ(run.exitCode, 0) << c.card << ": " << run.err;
    EXPECT_EQ(run.err.find("underrun"), std::string::npos) << c.card << ": " << run.err;
    const std::vector<int16_t> s = WavSamples(dir + "/a.wav");
    ASSERT_GE(s.size(), 2u * 48000 * 29 / 10) << c.card;  // three seconds of show, less the start
    double power = 0;
    size_t differing = 0;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
      power += static_cast<double>(s[i]) * s[i] + static_cast<double>(s[i + 1]) * s[i + 1];
      differing += s[i] != s[i + 1];
    }
    const double rms = std::sqrt(power / static_cast<double>(s.size()));
    EXPECT_GT(rms, 1000) << c.card << ": the song is not heard";
    if (c.stereo) {
      EXPECT_GT(differing, s.size() / 4) << c.card << ": left and right should differ";
    } else {
      EXPECT_EQ(differing, 0u) << c.card << ": a mono card sounds the same on both sides";
    }
  }
}

TEST(IntroARun, OnlyEscapeEndsTheShow) { ExpectOnlyEscapeEndsTheShow(Program()); }

TEST(IntroARun, ABadSceneBlockEndsTheProgramInTextMode) {
  const std::string dir = Scratch("bad");
  const RunResult good = RunCommand(Program() + " --headless --frames 1", dir + "/log");
  ASSERT_EQ(good.exitCode, 0) << good.err;
  const size_t textOffset = std::stoull(good.out);
  const std::string exe = ReadAll(Program());
  struct Case {
    const char* name;
    size_t keep;        // bytes of the file kept
    int countByte;      // new line count, or -1
    const char* expected;
  };
  const Case cases[] = {
      {"short_text", exe.size() - 5, -1, "ends early"},
      {"short_mesh", textOffset - 1, -1, "ends early, at byte"},
      {"zero_count", exe.size(), 0, "line count 0"},
      // Readable, but the pages would never come back round to the first.
      {"partial_page", exe.size(), 15, "line count 15 does not fill whole pages of 8"},
  };
  for (const Case& c : cases) {
    const std::string copy = dir + "/intro_a_" + c.name;
    std::string bytes = exe.substr(0, c.keep);
    if (c.countByte >= 0) bytes[textOffset] = static_cast<char>(c.countByte);
    ExpectRunError(RunCopy(bytes, copy, "--headless --frames 10"), copy, c.expected);
  }
}

}  // namespace
