#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "support/PngDecode.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::EmptyScratch;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::RunResult;

std::string Program() { return INTRO_A_PATH; }

std::vector<std::string> Pngs(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".png") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// FNV-1a over the picture's RGB bytes, so that a change in how the PNG is packed does not
// count as a change of the picture.
std::string PictureHash(const fs::path& png) {
  const testsupport::Decoded d = testsupport::DecodePng(testsupport::ReadBytes(png));
  if (!d.ok || d.width != 320 || d.height != 200) return "not a 320x200 picture";
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : d.rgb) h = (h ^ b) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// The stored frames: "name hash" lines; lines starting with '#' are comments.
std::map<std::string, std::string> StoredFrames() {
  std::map<std::string, std::string> frames;
  std::istringstream in(ReadFile(INTRO_A_FRAMES));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name, hash;
    if (words >> name >> hash) frames[name] = hash;
  }
  return frames;
}

const char* const kFramesOptions = " --headless --frames 300 --card sb16 --capture-every 50 --capture ";

std::string UpdateCommand() {
  return "INTROS_UPDATE_FRAMES=1 " + fs::read_symlink("/proc/self/exe").string() +
         " --gtest_filter=IntroARun.HeadlessCaptureMatchesTheStoredFramesAndPrintsTheTextOffset";
}

// Six frames of the show against the ones stored with the tests, and a second run against
// the first.
TEST(IntroARun, HeadlessCaptureMatchesTheStoredFramesAndPrintsTheTextOffset) {
  const fs::path a = EmptyScratch("capture_a"), b = EmptyScratch("capture_b");
  const RunResult first = RunCommand(Program() + kFramesOptions + a.string());
  const RunResult second = RunCommand(Program() + kFramesOptions + b.string());
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(second.exitCode, 0) << second.err;
  const auto frames = Pngs(a);
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(Pngs(b), frames);
  for (const std::string& f : frames) EXPECT_EQ(ReadFile(a / f), ReadFile(b / f)) << f;

  if (const char* update = std::getenv("INTROS_UPDATE_FRAMES"); update && std::string(update) == "1") {
    std::string text =
        "# Frames of `intro_a" + std::string(kFramesOptions) + "DIR`: the FNV-1a hash of each picture's RGB bytes.\n"
        "# Written by the test itself; after a deliberate change of the art, run:\n"
        "#   INTROS_UPDATE_FRAMES=1 build/tests/program_tests"
        " --gtest_filter=IntroARun.HeadlessCaptureMatchesTheStoredFramesAndPrintsTheTextOffset\n";
    for (const std::string& f : frames) text += f + " " + PictureHash(a / f) + "\n";
    testsupport::WriteFile(INTRO_A_FRAMES, text);
    std::printf("stored %zu frames in %s\n", frames.size(), INTRO_A_FRAMES);
  }
  const std::map<std::string, std::string> stored = StoredFrames();
  EXPECT_EQ(stored.size(), frames.size()) << INTRO_A_FRAMES << " holds other frames; store them anew with:\n  "
                                         << UpdateCommand();
  for (const std::string& f : frames) {
    const auto it = stored.find(f);
    const std::string hash = PictureHash(a / f);
    EXPECT_TRUE(it != stored.end() && it->second == hash)
        << f << " differs from the stored frame (" << hash << ", stored "
        << (it == stored.end() ? std::string("none") : it->second) << ").\n"
        << "If the show's picture changed on purpose (see it with: " << Program() << kFramesOptions
        << "DIR), store the new frames with:\n  " << UpdateCommand();
  }

  // The first line is where the text section starts: its count byte, then each line and
  // its terminator, to the end of the file.
  const std::string offsetLine = first.out.substr(0, first.out.find('\n'));
  const auto offset = std::stoull(offsetLine);
  EXPECT_EQ(offsetLine, std::to_string(offset));  // no leading spaces or zeros
  const std::string exe = ReadFile(Program());
  std::istringstream lines(ReadFile(INTRO_A_LINES));
  size_t textBytes = 1, count = 0;
  for (std::string l; std::getline(lines, l); ++count) textBytes += l.size() + 1;
  EXPECT_EQ(exe.size() - offset, textBytes);
  EXPECT_EQ(static_cast<uint8_t>(exe[offset]), count);
}

// 16-bit stereo frames of a WAV file as the host writes it: a 44-byte header, then data.
std::vector<int16_t> WavSamples(const fs::path& path) {
  const std::string bytes = ReadFile(path);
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
    const fs::path dir = EmptyScratch(std::string("sound_") + c.card);
    const RunResult run = RunCommand(Program() + " --headless --frames 210 --card " + c.card + " --wav " + (dir / "a.wav").string());
    ASSERT_EQ(run.exitCode, 0) << c.card << ": " << run.err;
    EXPECT_EQ(run.err.find("underrun"), std::string::npos) << c.card << ": " << run.err;
    const std::vector<int16_t> s = WavSamples(dir / "a.wav");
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

// The number of frames the host says it showed ("N frames, ..." with --stats), or -1.
long ShownFrames(const std::string& err) {
  const size_t at = err.find(" frames, ");
  if (at == std::string::npos) return -1;
  const size_t start = err.find_last_not_of("0123456789", at - 1);
  return std::strtol(err.c_str() + (start == std::string::npos ? 0 : start + 1), nullptr, 10);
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
    const RunResult r = RunCommand(Program() + " --headless --frames 120 --stats " + c.keys);
    ASSERT_EQ(r.exitCode, 0) << c.keys << ": " << r.err;
    const long shown = ShownFrames(r.err);
    ASSERT_GT(shown, 0) << r.err;
    if (c.endsEarly) {
      EXPECT_LT(shown, 30) << c.keys;
    } else {
      EXPECT_GE(shown, 120) << c.keys;
    }
  }
}

TEST(IntroARun, ABadSceneBlockEndsTheProgramInTextMode) {
  const fs::path dir = EmptyScratch("bad");
  const RunResult good = RunCommand(Program() + " --headless --frames 1");
  ASSERT_EQ(good.exitCode, 0) << good.err;
  const size_t textOffset = std::stoull(good.out);
  const std::string exe = ReadFile(Program());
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
    const std::string copy = (dir / ("intro_a_" + std::string(c.name))).string();
    std::string bytes = exe.substr(0, c.keep);
    if (c.countByte >= 0) bytes[textOffset] = static_cast<char>(c.countByte);
    testsupport::WriteFile(copy, bytes);
    fs::permissions(copy, fs::perms::owner_all);
    const RunResult r = RunCommand(copy + " --headless --frames 10");
    EXPECT_NE(r.exitCode, 0) << c.name;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(copy), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.name;  // nothing printed before the error
  }
}

}  // namespace
