#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/RunProgram.h"

namespace {

std::string Program() { return INTRO_B_PATH; }

RunResult Headless(const std::string& options, const std::string& dir) {
  return RunCommand(Program() + " --headless " + options, dir + "/log");
}

std::vector<std::string> Rows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

const std::string kPrompt = "\nPress any key to begin....\n";

// The key that answers the prompt is scripted; the same options give the same frames and
// sound, another seed another star field.
TEST(IntroBRun, HeadlessRunIsRepeatableAndEndsWithTheReport) {
  const std::string a = Scratch("b_capture_a"), b = Scratch("b_capture_b"), c = Scratch("b_capture_c");
  const std::string options = "--key 1:space --frames 400 --capture-every 100 --seed 5 --capture ";
  const RunResult first = Headless(options + a + " --wav " + a + "/s.wav", a);
  const RunResult second = Headless(options + b + " --wav " + b + "/s.wav", b);
  const RunResult other = Headless("--key 1:space --frames 400 --capture-every 100 --seed 6 --capture " + c, c);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(second.exitCode, 0) << second.err;
  ASSERT_EQ(other.exitCode, 0) << other.err;
  EXPECT_EQ(first.err, "");  // no underruns either
  const auto frames = Pngs(a);
  ASSERT_EQ(frames,
            (std::vector<std::string>{"frame_000100.png", "frame_000200.png", "frame_000300.png", "frame_000400.png"}));
  EXPECT_EQ(Pngs(b), frames);
  for (const std::string& f : frames) {
    EXPECT_EQ(ReadAll(a + "/" + f), ReadAll(b + "/" + f)) << f;
    EXPECT_NE(ReadAll(a + "/" + f), ReadAll(c + "/" + f)) << f;
  }
  const std::vector<int16_t> sound = WavSamples(a + "/s.wav");
  EXPECT_EQ(sound, WavSamples(b + "/s.wav"));
  double power = 0;
  for (const int16_t s : sound) power += static_cast<double>(s) * s;
  EXPECT_GT(std::sqrt(power / static_cast<double>(sound.size() + 1)), 1000) << "the song is not heard";

  // The prompt, then the text screen: the credits on rows 5 and 6, the picture's logo, the
  // sound line centred on row 18 and the graphics line on row 19.
  ASSERT_TRUE(first.out.starts_with(kPrompt)) << first.out;
  const std::vector<std::string> rows = Rows(first.out.substr(kPrompt.size()));
  ASSERT_GE(rows.size(), 19u) << first.out;
  EXPECT_EQ(rows[4], std::string(21, ' ') + "Code ,Font and Logo by Venn/Tide^Kelp");
  EXPECT_EQ(rows[5].substr(12, 8), "Music : ");
  EXPECT_NE(rows[8].find("\u2588"), std::string::npos);  // a full block
  const std::string sound_line = rows[17].substr(rows[17].find_first_not_of(' '));
  EXPECT_TRUE(sound_line.starts_with("Sound Device : ")) << rows[17];
  EXPECT_EQ(rows[17].size() - sound_line.size(), 40 - sound_line.size() / 2 - 1) << rows[17];
  // "Graphics Card : Intros Virtual PC VGA" is 37 characters: column 36 - 18.
  EXPECT_EQ(rows[18], std::string(17, ' ') + "Graphics Card : Intros Virtual PC VGA <VBE2.0>");
}

TEST(IntroBRun, ThePromptTakesItsKeyAndAnyKeyAfterItEndsTheShow) {
  struct Case {
    const char* keys;
    int fromFrame, toFrame;  // the range the last shown frame falls in
  };
  const Case cases[] = {
      // The prompt's key is taken, so the show runs on to the end key of --frames.
      {"--key 1:space", 200, 200},
      {"--key 5:q", 200, 200},
      // With no key scripted the prompt goes by without one.
      {"", 200, 200},
      // A key during the zoom ends the show after the first frame that follows it.
      {"--key 1:space --key 30:a", 70, 100},
      {"--key 1:space --key 150:esc", 150, 151},
  };
  const std::string plain = Scratch("b_keys_plain");
  ASSERT_EQ(Headless("--key 1:space --frames 200 --capture " + plain, plain).exitCode, 0);
  for (const Case& c : cases) {
    const std::string dir = Scratch("b_keys");
    const RunResult r = Headless(std::string(c.keys) + " --frames 200 --capture " + dir, dir);
    ASSERT_EQ(r.exitCode, 0) << c.keys << ": " << r.err;
    EXPECT_TRUE(r.out.starts_with(kPrompt)) << c.keys;
    const auto frames = Pngs(dir);
    ASSERT_FALSE(frames.empty()) << c.keys;
    const int last = std::stoi(frames.back().substr(6, 6));
    EXPECT_GE(last, c.fromFrame) << c.keys;
    EXPECT_LE(last, c.toFrame) << c.keys;
    // Up to its end, the show is the one a plain run shows.
    if (std::string(c.keys).starts_with("--key 1:space")) {
      EXPECT_EQ(ReadAll(dir + "/" + frames.back()), ReadAll(plain + "/" + frames.back())) << c.keys;
    }
  }
  // Without --frames only a press after the prompt's ends the show.
  const std::string dir = Scratch("b_keys_unended");
  // Were it accepted, it would run for ever.
  const RunResult unended = RunCommand("timeout 60 " + Program() + " --headless --key 1:space", dir + "/log");
  EXPECT_EQ(unended.exitCode, 2);
  EXPECT_TRUE(unended.err.starts_with("intro_b: a headless run needs --frames N")) << unended.err;
  const RunResult ended = Headless("--key 1:space --key 30:a", dir);
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  EXPECT_TRUE(ended.out.starts_with(kPrompt));
}

// Too little conventional memory for a buffer: the free bytes, exit code 1, nothing shown.
TEST(IntroBRun, LowMemoryIsToldBeforeAnythingIsShown) {
  struct Case {
    int kilobytes;
    const char* message;
  };
  // The heap starts 100096 bytes up and ends 16 bytes short of the top: 160 KB give
  // 63728 bytes, 200 KB give 104688, of which 40688 stay after the first buffer.
  const Case cases[] = {{160, "Low Memory 63728\n"}, {200, "Low Memory 40688\n"}};
  for (const Case& c : cases) {
    const std::string dir = Scratch("b_memory");
    const RunResult r =
        Headless("--memory " + std::to_string(c.kilobytes) + " --key 1:space --frames 50 --capture " + dir, dir);
    EXPECT_EQ(r.exitCode, 1) << c.kilobytes;
    EXPECT_EQ(r.out, c.message);  // once: the text screen at the end holds only that line
    EXPECT_EQ(r.err, "") << c.kilobytes;
    EXPECT_TRUE(Pngs(dir).empty()) << c.kilobytes;
  }
  const std::string dir = Scratch("b_memory_enough");
  EXPECT_EQ(Headless("--memory 230 --key 1:space --frames 50 --capture " + dir, dir).exitCode, 0);
}

TEST(IntroBRun, AMissingOrBadLineTableIsOneLineBeforeThePrompt) {
  const std::string dir = Scratch("b_bad");
  const std::string exe = ReadAll(Program());
  const size_t textOffset = TextSectionOffset(exe, INTRO_B_LINES);
  ASSERT_EQ(exe[textOffset], 18);
  struct Case {
    const char* name;
    size_t keep;
    int countByte;         // new line count, or -1
    const char* expected;  // empty: the show runs
  };
  const Case cases[] = {
      {"missing", textOffset, -1, "ends early"},
      {"short", exe.size() - 3, -1, "ends early"},
      {"count_zero", exe.size(), 0, "line count 0 is outside 1..151"},
      // Readable, but not whole pages: the pages wrap after the last line.
      {"ten_lines", exe.size(), 10, ""},
  };
  for (const Case& c : cases) {
    const std::string copy = dir + "/intro_b_" + c.name;
    std::string bytes = exe.substr(0, c.keep);
    if (c.countByte >= 0) bytes[textOffset] = static_cast<char>(c.countByte);
    const RunResult r = RunCopy(bytes, copy, "--headless --key 1:space --frames 3100");
    if (*c.expected == '\0') {
      EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    } else {
      ExpectRunError(r, copy, c.expected);
    }
  }
}

}  // namespace
