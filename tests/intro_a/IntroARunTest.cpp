#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "PngDecode.h"
#include "common/RunProgram.h"
#include "VideoRead.h"

namespace {

std::string Program() { return INTRO_A_PATH; }

// FNV-1a over the picture's RGB bytes, so that a change in how the PNG is packed does not
// count as a change of the picture.
std::string PictureHash(const std::string& png) {
  const std::string bytes = ReadAll(png);
  const host::testing::Decoded d = host::testing::DecodePng(std::vector<uint8_t>(bytes.begin(), bytes.end()));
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
  std::istringstream in(ReadAll(INTRO_A_FRAMES));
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
  return "INTROS_UPDATE_FRAMES=1 " + std::filesystem::read_symlink("/proc/self/exe").string() +
         " --gtest_filter=IntroARun.HeadlessCaptureMatchesTheStoredFramesAndPrintsTheTextOffset";
}

// Six frames of the show against the ones stored with the tests, and a second run against
// the first.
TEST(IntroARun, HeadlessCaptureMatchesTheStoredFramesAndPrintsTheTextOffset) {
  const std::string a = Scratch("capture_a"), b = Scratch("capture_b");
  const RunResult first = RunCommand(Program() + kFramesOptions + a);
  const RunResult second = RunCommand(Program() + kFramesOptions + b);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(second.exitCode, 0) << second.err;
  const auto frames = Pngs(a);
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(Pngs(b), frames);
  for (const std::string& f : frames) EXPECT_EQ(ReadAll(a + "/" + f), ReadAll(b + "/" + f)) << f;

  if (const char* update = std::getenv("INTROS_UPDATE_FRAMES"); update && std::string(update) == "1") {
    std::string text = "# Frames of `intro_a" + std::string(kFramesOptions) +
                       "DIR`: the FNV-1a hash of each picture's RGB bytes.\n"
                       "# Written by the test itself; after a deliberate change of the art, run:\n"
                       "#   INTROS_UPDATE_FRAMES=1 build/tests/intro_a_run_tests"
                       " --gtest_filter=IntroARun.HeadlessCaptureMatchesTheStoredFramesAndPrintsTheTextOffset\n";
    for (const std::string& f : frames) text += f + " " + PictureHash(a + "/" + f) + "\n";
    testsupport::WriteFile(INTRO_A_FRAMES, text);
    std::printf("stored %zu frames in %s\n", frames.size(), INTRO_A_FRAMES);
  }
  const std::map<std::string, std::string> stored = StoredFrames();
  EXPECT_EQ(stored.size(), frames.size())
      << INTRO_A_FRAMES << " holds other frames; store them anew with:\n  " << UpdateCommand();
  for (const std::string& f : frames) {
    const auto it = stored.find(f);
    const std::string hash = PictureHash(a + "/" + f);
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
  const std::string exe = ReadAll(Program());
  std::istringstream lines(ReadAll(INTRO_A_LINES));
  size_t textBytes = 1, count = 0;
  for (std::string l; std::getline(lines, l); ++count) textBytes += l.size() + 1;
  EXPECT_EQ(exe.size() - offset, textBytes);
  EXPECT_EQ(static_cast<uint8_t>(exe[offset]), count);
}

TEST(IntroARun, TheSongPlaysThroughEachCard) {
  struct Case {
    const char* card;
    bool stereo;
  } cases[] = {{"sb1", false}, {"sb", false}, {"sbpro", true}, {"sb16", true}, {"gus", true}};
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

// Mean absolute difference of the video's picture from the captured frame scaled by whole
// pixels: output pixel (x, y) shows source pixel (x * 320 / width, y * 200 / height).
double PictureError(const std::vector<uint8_t>& picture, int width, int height, const host::testing::Decoded& png) {
  double sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t out = 3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
      const size_t in = 3 * static_cast<size_t>((y * 200 / height) * 320 + x * 320 / width);
      for (size_t c = 0; c < 3; ++c) sum += std::abs(picture[out + c] - png.rgb[in + c]);
    }
  }
  return sum / (3.0 * width * height);
}

// How alike the decoded sound is to the WAV's from frame `offset` on, over `count` frames.
struct Likeness {
  double correlation = 0, rms = 0, wavRms = 0, errorRms = 0;
};
Likeness Compare(const std::vector<float>& decoded, const std::vector<int16_t>& wav, size_t offset, size_t from,
                 size_t count, size_t step = 1) {
  double xy = 0, xx = 0, yy = 0, ee = 0;
  for (size_t i = 2 * from; i < 2 * (from + count); i += 2 * step) {
    for (size_t c = 0; c < 2; ++c) {
      const double x = decoded[i + c], y = wav[2 * offset + i + c] / 32768.0;
      xy += x * y;
      xx += x * x;
      yy += y * y;
      ee += (x - y) * (x - y);
    }
  }
  const double n = 2.0 * static_cast<double>(count) / static_cast<double>(step);
  return {xy / std::sqrt(xx * yy + 1e-30), std::sqrt(xx / n), std::sqrt(yy / n), std::sqrt(ee / n)};
}

TEST(IntroARun, TheVideoMatchesTheCaptureAndTheWavWithinTheCodecsLoss) {
  struct Case {
    const char* extension;
    uint32_t frames, every;
    const char* videoCodec;
    const char* audioCodec;
  } cases[] = {{".mp4", 700, 350, "h264", "aac"}, {".webm", 140, 70, "vp9", "opus"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string dir = Scratch(std::string("video") + (c.extension + 1));
    const std::string video = dir + "/a" + c.extension;
    const RunResult run =
        RunCommand(Program() + " --headless --frames " + std::to_string(c.frames) + " --video " + video +
                       " --capture " + dir + " --capture-every " + std::to_string(c.every) + " --wav " + dir + "/a.wav",
                   dir + "/log");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The show is in graphics mode from its first refresh, so shown frame n is picture n - 1.
    const host::testing::VideoRead v =
        host::testing::ReadVideo(video, {c.every - 2, c.every - 1, 2 * c.every - 2, 2 * c.every - 1});
    ASSERT_EQ(v.error, "");
    EXPECT_EQ(v.videoStreams, 1);
    EXPECT_EQ(v.audioStreams, 1);
    EXPECT_EQ(v.videoCodec, c.videoCodec);
    EXPECT_EQ(v.audioCodec, c.audioCodec);
    EXPECT_EQ(v.width, 1280);
    EXPECT_EQ(v.height, 960);
    EXPECT_DOUBLE_EQ(v.frameRate, 70);
    EXPECT_EQ(v.sampleRate, 48000);
    EXPECT_EQ(v.channels, 2);
    // Every shown frame, and the ending's few refreshes at most.
    ASSERT_GE(v.pictures.size(), c.frames);
    EXPECT_LE(v.pictures.size(), c.frames + 35);
    for (uint32_t shown : {c.every, 2 * c.every}) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame_%06u.png", shown);
      const std::string bytes = ReadAll(dir + name);
      const host::testing::Decoded png = host::testing::DecodePng(std::vector<uint8_t>(bytes.begin(), bytes.end()));
      ASSERT_TRUE(png.ok) << name;
      ASSERT_EQ(v.pictures[shown - 1].size(), 1280u * 960 * 3);
      ASSERT_EQ(v.pictures[shown - 2].size(), 1280u * 960 * 3);
      // Close to it, and closer than the frame before, which the show changed.
      const double error = PictureError(v.pictures[shown - 1], v.width, v.height, png);
      EXPECT_LT(error, 2.5) << name;
      EXPECT_LT(error, PictureError(v.pictures[shown - 2], v.width, v.height, png) - 0.5) << name;
    }

    // The sound starts with the first picture, at refresh 1: mix frame ceil(48000 / 70).
    const std::vector<int16_t> wav = WavSamples(dir + "/a.wav");
    const size_t origin = (48000 + 69) / 70;
    ASSERT_GE(v.sound.size() / 2 + origin, wav.size() / 2);
    EXPECT_LE(v.sound.size() / 2 + origin, wav.size() / 2 + 2048);
    const size_t length = wav.size() / 2 - origin - 1000;
    // Where a piece of it fits the WAV best.
    size_t best = 0;
    double bestCorrelation = -1;
    for (size_t offset = 0; offset <= 2 * origin; ++offset) {
      const double r = Compare(v.sound, wav, offset, 48000, 12000).correlation;
      if (r > bestCorrelation) {
        bestCorrelation = r;
        best = offset;
      }
    }
    EXPECT_NEAR(static_cast<double>(best), static_cast<double>(origin), 2);
    const Likeness all = Compare(v.sound, wav, origin, 0, length);
    EXPECT_GT(all.correlation, 0.99);
    EXPECT_NEAR(all.rms / all.wavRms, 1.0, 0.05);
    EXPECT_LT(all.errorRms, 0.1 * all.wavRms);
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
    size_t keep;    // bytes of the file kept
    int countByte;  // new line count, or -1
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
