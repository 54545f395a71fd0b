#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Compile.h"
#include "Score.h"
#include "Synth.h"
#include "common/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compile(const std::string& text, const songc::Limits& limits = {}) {
  Bytes module;
  std::string error;
  EXPECT_TRUE(songc::CompileScore(text, "t.score", limits, module, error)) << error;
  return module;
}

std::string CompileError(const std::string& text, const songc::Limits& limits = {}) {
  Bytes module;
  std::string error;
  EXPECT_FALSE(songc::CompileScore(text, "t.score", limits, module, error)) << text;
  return error;
}

void Text(Bytes& b, size_t at, const std::string& s) {
  std::copy(s.begin(), s.end(), b.begin() + static_cast<long>(at));
}
void Be16(Bytes& b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
// Marks a sample header as empty: no length, a one-word repeat.
void EmptyHeaders(Bytes& b, size_t first, int count) {
  for (int i = 0; i < count; ++i) Be16(b, first + 30u * i + 28, 1);
}

// A sample of whole square cycles that can be written down by hand: 50% pulse, four
// samples per cycle, full scale.
const char* kSquare =
    "  wave square\n"
    "  cycle 4\n"
    "  length 8\n"
    "  peak 1\n";

TEST(SongcModule, FourChannelLayoutByteForByte) {
  const std::string score = std::string(
                                "title \"Tiny\"\n"
                                "layout M.K.\n"
                                "sample 01 \"sq\"\n") +
                            kSquare +
                            "  loop 4\n"
                            "  volume 40\n"
                            "  finetune -1\n"
                            "end\n"
                            "sample 17 \"hi\"\n" +
                            kSquare +
                            "end\n"
                            "pattern 0\n"
                            "C-4 01 A0F | --- .. ... | --- .. 000 | F#3 17 E93\n"
                            "63: --- .. F06 | --- .. ... | --- .. ... | B-5 .. ...\n"
                            "end\n"
                            "order 0 0\n";

  Bytes want(1084 + 1024 + 16, 0);
  Text(want, 0, "Tiny");
  EmptyHeaders(want, 20, 31);
  Text(want, 20, "sq");
  Be16(want, 20 + 22, 4);  // words
  want[20 + 24] = 0x0F;    // finetune -1 as a nibble
  want[20 + 25] = 40;
  Be16(want, 20 + 26, 2);  // repeat from word 2
  Be16(want, 20 + 28, 2);  // for 2 words
  const size_t hi = 20 + 16 * 30;
  Text(want, hi, "hi");
  Be16(want, hi + 22, 4);
  want[hi + 25] = 64;
  want[950] = 2;
  want[951] = 127;
  // order list 0 0 is all zeros already
  Text(want, 1080, "M.K.");
  const uint8_t row0[16] = {0x01, 0xAC, 0x1A, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x5C, 0x1E, 0x93};
  std::copy(std::begin(row0), std::end(row0), want.begin() + 1084);
  const uint8_t row63[16] = {0, 0, 0x0F, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x71, 0x00, 0x00};
  std::copy(std::begin(row63), std::end(row63), want.begin() + 1084 + 63 * 16);
  const uint8_t square[8] = {0x7F, 0x7F, 0x81, 0x81, 0x7F, 0x7F, 0x81, 0x81};
  std::copy(std::begin(square), std::end(square), want.begin() + 2108);
  std::copy(std::begin(square), std::end(square), want.begin() + 2116);

  EXPECT_EQ(Compile(score), want);
}

TEST(SongcModule, FifteenSampleAndEightChannelLayouts) {
  const std::string sample = std::string("sample 02 \"s\"\n") + kSquare + "end\n";
  {
    const Bytes m = Compile("title \"Old\"\nlayout 15\n" + sample +
                            "pattern 0\n--- .. ... | --- .. ... | --- .. ... | C-3 02 C20\nend\norder 0\n");
    Bytes want(600 + 1024 + 8, 0);
    Text(want, 0, "Old");
    EmptyHeaders(want, 20, 15);
    Text(want, 50, "s");
    Be16(want, 50 + 22, 4);
    want[50 + 25] = 64;
    want[470] = 1;
    want[471] = 120;
    const uint8_t cell[4] = {0x03, 0x58, 0x2C, 0x20};
    std::copy(std::begin(cell), std::end(cell), want.begin() + 600 + 12);
    const uint8_t square[8] = {0x7F, 0x7F, 0x81, 0x81, 0x7F, 0x7F, 0x81, 0x81};
    std::copy(std::begin(square), std::end(square), want.begin() + 1624);
    EXPECT_EQ(m, want);
  }
  {
    const std::string empty = "--- .. ... | ";
    std::string row1;
    for (int c = 0; c < 7; ++c) row1 += empty;
    row1 += "A-5 02 D00\n";
    const Bytes m = Compile("title \"Wide\"\nlayout 8CHN\n" + sample + "pattern 0\nend\npattern 1\n01: " + row1 +
                            "end\norder 1 0 1\n");
    ASSERT_EQ(m.size(), 1084u + 2 * 2048 + 8);
    EXPECT_EQ(std::string(m.begin() + 1080, m.begin() + 1084), "8CHN");
    EXPECT_EQ(m[950], 3);
    EXPECT_EQ(m[952], 1);
    EXPECT_EQ(m[953], 0);
    EXPECT_EQ(m[954], 1);
    // pattern 1, row 1, channel 7: 32 bytes a row
    const size_t at = 1084 + 2048 + 32 + 28;
    EXPECT_EQ(Bytes(m.begin() + static_cast<long>(at), m.begin() + static_cast<long>(at) + 4),
              (Bytes{0x00, 0x7F, 0x2D, 0x00}));
  }
}

struct ErrorCase {
  std::string score;
  std::string want;  // "line: text" that the message must contain
};

const std::string kHead = "title \"T\"\nlayout M.K.\n";                          // lines 1-2
const std::string kSample = "sample 01 \"s\"\n  wave sine\n  length 64\nend\n";  // lines 3-6
const std::string kRow = "C-3 01 000 | --- .. ... | --- .. ... | --- .. ...\n";

TEST(SongcErrors, ReportTheLineAndWhatIsWrong) {
  const std::vector<ErrorCase> cases = {
      {"title \"T\"\nlayout M.K.\nbogus 1\n", "t.score:3: unknown statement 'bogus'"},
      {"title \"this title is far too long\"\n", "t.score:1: title is longer than 20 characters"},
      {"title \"T\nlayout M.K.\n", "t.score:1: unterminated quoted text"},
      {"title \"T\"\nsample 01 \"s\"\n", "t.score:2: layout must come before"},
      {"title \"T\"\nlayout 5CHN\n", "t.score:2: unknown layout '5CHN'"},
      {kHead + "sample 32 \"s\"\n", "t.score:3: sample number must be a whole number from 1 to 31"},
      {"title \"T\"\nlayout 15\nsample 16 \"s\"\n", "t.score:3: sample number must be a whole number from 1 to 15"},
      {kHead + "sample 01 \"s\"\n  wave sine\n  length 63\n", "t.score:5: length must be even"},
      {kHead + "sample 01 \"s\"\n  wave sine\n  length 64\n", "t.score:3: sample block is not closed"},
      {kHead + "sample 01 \"s\"\n  wave bell\n", "t.score:4: unknown wave 'bell'"},
      {kHead + "sample 01 \"s\"\n  wave sine pulse 20\n", "t.score:4: pulse applies to square waves only"},
      {kHead + "sample 01 \"s\"\n  amp 0:0 100:1 50:0\n", "t.score:4: amp point times must rise"},
      {kHead + "sample 01 \"s\"\n  amp 0:2\n", "t.score:4: amp value 2 is outside 0 to 1"},
      {kHead + "sample 01 \"s\"\n  volume 65\n", "t.score:4: volume must be a whole number from 0 to 64"},
      {kHead + "sample 01 \"s\"\n  length 64\nend\n", "t.score:5: sample s has no wave"},
      {kHead + "sample 01 \"s\"\n  wave noise\n  filter highpass 5000\n  rate 9000\n  length 64\nend\n",
       "t.score:5: cutoff lies above half the sample's rate of 9000 Hz"},
      {kHead + "sample 01 \"s\"\n  wave sine\n  length 64\n  loop 62\nend\n", "t.score:6: loop must start at least 4"},
      {kHead + "sample 01 \"s\"\n  wave sine\n  cycle 32\n  length 100\n  loop 40\nend\npattern 0\n" + kRow +
           "end\norder 0\n",
       "t.score:7: the loop of 60 bytes holds 1.875 cycles"},
      {kHead + "sample 01 \"s\"\n  wave noise\n  cycle 4\n  length 64\n  loop 32\nend\npattern 0\n" + kRow +
           "end\norder 0\n",
       "t.score:7: a looped sample cannot hold noise"},
      {kHead + kSample + kSample, "t.score:7: sample 01 is already defined at line 3"},
      {kHead + kSample + "pattern 0\nC-3 01 000 | --- .. ...\n", "t.score:8: row has 2 cells, the layout has 4"},
      {kHead + kSample + "pattern 0\nH-3 01 000 | --- .. ... | --- .. ... | --- .. ...\n",
       "t.score:8: note must look like"},
      {kHead + kSample + "pattern 0\nC-8 01 000 | --- .. ... | --- .. ... | --- .. ...\n",
       "t.score:8: note must look like"},
      {kHead + kSample + "pattern 0\nC-3 1 000 | --- .. ... | --- .. ... | --- .. ...\n",
       "t.score:8: sample must be two digits"},
      {kHead + kSample + "pattern 0\nC-3 01 G00 | --- .. ... | --- .. ... | --- .. ...\n",
       "t.score:8: effect must be three hex digits"},
      {kHead + kSample + "pattern 0\nC-3 01 | --- .. ... | --- .. ... | --- .. ...\n",
       "t.score:8: a cell is NOTE SAMPLE EFFECT"},
      {kHead + kSample + "pattern 0\n10: " + kRow + "05: " + kRow, "t.score:9: row 05 comes after row 10"},
      {kHead + kSample + "pattern 0\n64: " + kRow, "t.score:8: row number must be 0..63"},
      {kHead + kSample + "pattern 0\n63: " + kRow + kRow, "t.score:9: pattern has more than 64 rows"},
      {kHead + kSample + "pattern 0\n" + kRow + "order 0\n", "t.score:9: pattern block of line 7 is not closed"},
      {kHead + kSample + "pattern 0\n" + kRow + "end\n", "t.score:9: the score has no order list"},
      {kHead + kSample + "pattern 0\n" + kRow + "end\norder 0 2\n",
       "t.score:10: order list names pattern 2, which is not defined"},
      {kHead + kSample + "pattern 0\nend\npattern 2\nend\norder 0 2\n", "t.score:11: pattern 1 is missing"},
      {kHead + kSample + "pattern 0\nend\npattern 1\nend\norder 0\n", "t.score:9: pattern 1 lies above every pattern"},
      {kHead + kSample + "pattern 0\n" + kRow.substr(0, 4) + "02" + kRow.substr(6) + "end\norder 0\n",
       "t.score:8: sample 2 is not defined"},
      {kHead + kSample + "pattern 0\nend\norder 0 128\n", "t.score:9: pattern number in the order list must be"},
      {"layout M.K.\npattern 0\nend\norder 0\n", "t.score:1: the score has no title"},
  };
  for (const ErrorCase& c : cases) {
    const std::string error = CompileError(c.score);
    EXPECT_NE(error.find(c.want), std::string::npos) << "got: " << error << "\nwant: " << c.want;
  }
}

TEST(SongcErrors, LimitsOfTheTargetLoader) {
  std::string patterns;
  for (int p = 0; p < 3; ++p) patterns += "pattern " + std::to_string(p) + "\nend\n";
  const std::string score = kHead + "sample 01 \"s\"\n  wave sine\n  length 200\nend\n" + patterns + "order 0 1 2\n";
  Compile(score);
  songc::Limits fewPatterns;
  fewPatterns.maxPatterns = 2;
  EXPECT_EQ(CompileError(score, fewPatterns), "t.score:13: the order list uses 3 patterns, at most 2 are allowed");
  songc::Limits shortSamples;
  shortSamples.maxSampleWords = 99;
  EXPECT_EQ(CompileError(score, shortSamples), "t.score:3: sample is 100 words long, at most 99 are allowed");
}

songc::Instrument Looped(songc::WaveKind kind, songc::FilterKind filter) {
  songc::Instrument ins;
  ins.defined = true;
  ins.length = 4096;
  ins.cycle = 32;
  ins.waves = {songc::Wave{kind}};
  ins.waves.push_back(songc::Wave{songc::WaveKind::Square, 2.0, 0.3, 25.0});
  ins.amp = {{0, 0.0}, {40, 1.0}, {1500, 0.4}};
  ins.pitch = {{0, 12.0}, {300, 0.0}};
  ins.filter = filter;
  ins.cutoff = 900;
  ins.poles = 2;
  ins.loopStart = 2048;
  return ins;
}

TEST(SongcSynth, LoopsRepeatExactlyAndJoinWithoutAJump) {
  for (auto kind : {songc::WaveKind::Saw, songc::WaveKind::Sine, songc::WaveKind::Triangle, songc::WaveKind::Square})
    for (auto filter : {songc::FilterKind::None, songc::FilterKind::Lowpass, songc::FilterKind::Highpass}) {
      const songc::Instrument ins = Looped(kind, filter);
      std::vector<int8_t> s;
      std::string why;
      ASSERT_TRUE(songc::Synthesise(ins, s, why)) << why;
      ASSERT_EQ(s.size(), 4096u);
      // The byte that follows the last one on every pass is the loop start; over a
      // whole-cycle loop it must be the value one cycle back from the end.
      for (size_t i = 2048; i + 32 < 4096; ++i) ASSERT_EQ(s[i], s[i + 32]) << "at " << i;
      int largestStep = 0;
      for (size_t i = 2049; i < 4096; ++i) largestStep = std::max(largestStep, std::abs(s[i] - s[i - 1]));
      EXPECT_LE(std::abs(s[2048] - s[4095]), largestStep);
      EXPECT_LE(std::abs(s[2048] - s[2047]), largestStep + 2);
      EXPECT_EQ(s[0], 0);
    }
}

TEST(SongcSynth, PeakAndDeterministicNoise) {
  songc::Instrument ins;
  ins.defined = true;
  ins.length = 3000;
  ins.waves = {songc::Wave{songc::WaveKind::Noise, 1, 0.8, 50, 7}, songc::Wave{songc::WaveKind::Sine}};
  ins.amp = {{0, 0.0}, {10, 1.0}, {2999, 0.0}};
  ins.filter = songc::FilterKind::Lowpass;
  ins.cutoff = 2000;
  for (double peak : {0.5, 0.9, 1.0}) {
    ins.peak = peak;
    std::vector<int8_t> a, b;
    std::string why;
    ASSERT_TRUE(songc::Synthesise(ins, a, why));
    ASSERT_TRUE(songc::Synthesise(ins, b, why));
    EXPECT_EQ(a, b);
    int largest = 0;
    for (int8_t v : a) largest = std::max(largest, std::abs(int{v}));
    EXPECT_EQ(largest, static_cast<int>(std::lround(peak * 127)));
    EXPECT_EQ(a.back(), 0);
  }
  std::vector<int8_t> first, other;
  std::string why;
  ASSERT_TRUE(songc::Synthesise(ins, first, why));
  ins.waves[0].seed = 8;
  ASSERT_TRUE(songc::Synthesise(ins, other, why));
  EXPECT_NE(first, other);
}

// The songs of the three programs: each must build for its loader, and every sample must
// start and end (or loop) without a click and leave headroom for the mixer.
struct Song {
  const char* program;
  songc::Layout layout;
  songc::Limits limits;
};

TEST(SongcSongs, ScoresBuildAndTheirSamplesAreClean) {
  const Song songs[] = {{"intro_a", songc::Layout::MK, {}},
                        {"intro_b", songc::Layout::MK, {64, 31413}},
                        {"intro_c", songc::Layout::EightChn, {}}};
  for (const Song& song : songs) {
    SCOPED_TRACE(song.program);
    const std::string path = std::string(INTROS_SOURCE_DIR) + "/" + song.program + "/assets/song.score";
    const std::string text = testsupport::ReadFile(path);
    ASSERT_FALSE(text.empty()) << path;
    Bytes module;
    std::string error;
    ASSERT_TRUE(songc::CompileScore(text, path, song.limits, module, error)) << error;
    songc::Score score;
    ASSERT_TRUE(songc::ParseScore(text, path, score, error));
    EXPECT_EQ(score.layout, song.layout);
    for (const songc::Instrument& ins : score.instruments) {
      if (!ins.defined) continue;
      SCOPED_TRACE(ins.name);
      std::vector<int8_t> s;
      ASSERT_TRUE(songc::Synthesise(ins, s, error)) << error;
      int largest = 0;
      for (int8_t v : s) largest = std::max(largest, std::abs(int{v}));
      EXPECT_LE(largest, 116);
      EXPECT_LE(std::abs(int{s.front()}), 8);
      if (ins.loopStart) {
        int largestStep = 0;
        for (size_t i = *ins.loopStart + 1; i < s.size(); ++i)
          largestStep = std::max(largestStep, std::abs(s[i] - s[i - 1]));
        EXPECT_LE(std::abs(s[*ins.loopStart] - s.back()), largestStep);
      } else {
        EXPECT_LE(std::abs(int{s.back()}), 2);
      }
    }
  }
}

}  // namespace
