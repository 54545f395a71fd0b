#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "RunProgram.h"

namespace fs = std::filesystem;

namespace {

std::string Scratch(const std::string& name) {
  // One folder per test process, so that runs side by side do not share it.
  const fs::path dir = fs::path(::testing::TempDir()) / ("intro_a_" + std::to_string(getpid()) + "_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

// Takes away this process's scratch folders when the tests are done.
class ScratchCleanup : public ::testing::Environment {
public:
  void TearDown() override {
    const std::string prefix = "intro_a_" + std::to_string(getpid()) + "_";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(::testing::TempDir(), ec)) {
      if (e.path().filename().string().rfind(prefix, 0) == 0) fs::remove_all(e.path(), ec);
    }
  }
};
const auto* const cleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

std::string Program() { return INTRO_A_PATH; }

std::vector<std::string> Pngs(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".png") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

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

// 16-bit stereo frames of a WAV file as the host writes it: a 44-byte header, then data.
std::vector<int16_t> WavSamples(const std::string& path) {
  const std::string bytes = ReadAll(path);
  std::vector<int16_t> samples;
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0) return samples;
  samples.resize((bytes.size() - 44) / 2);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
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

TEST(IntroARun, OnlyEscapeEndsTheShow) {
  struct Case {
    const char* keys;
    bool endsEarly;
  };
  const Case cases[] = {
      {"--key 20:+esc", true},
      {"--key 20:space --key 25:a --key 30:enter", false},
      // A tap that is released before the next test is never seen.
      {"--key 20:+esc --key 20:-esc", false},
      // Escape followed by another key: the last event is not Escape's press.
      {"--key 20:+esc --key 20:+a", false},
  };
  for (const Case& c : cases) {
    const std::string dir = Scratch("keys");
    const RunResult r = RunCommand(Program() + " --headless --frames 120 " + c.keys + " --capture " + dir + " --capture-every 1",
                                   dir + "/log");
    ASSERT_EQ(r.exitCode, 0) << c.keys << ": " << r.err;
    const size_t shown = Pngs(dir).size();
    if (c.endsEarly) {
      EXPECT_LT(shown, 30u) << c.keys;
    } else {
      EXPECT_GE(shown, 120u) << c.keys;
    }
  }
}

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
    std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    fs::permissions(copy, fs::perms::owner_all);
    const RunResult r = RunCommand(copy + " --headless --frames 10", dir + "/log");
    EXPECT_NE(r.exitCode, 0) << c.name;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(copy), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.name;  // nothing printed before the error
  }
}

}  // namespace
