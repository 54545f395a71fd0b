// The WAV of a pass lasts as long as --info says the pass does, on every card.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../common/SyntheticModule.h"
#include "common/TestSupport.h"

namespace {

using testsupport::Quoted;

struct Song {
  const char* name;
  int speed;
  int tempo;       // from the first row
  int laterTempo;  // from row 8 on; 0: none
  int rows;        // the pass breaks after this many rows of its one position
};

// Passes under a second: a card plays at the rate its hardware has nearest the mixing
// rate (the mono Sound Blaster's time constant gives 41667 Hz for 41000, 1.6% fast), so a
// long pass drifts from --info's by more than a tick while every tick of it is played.
constexpr Song kSongs[] = {
    {"slow", 2, 64, 0, 8},
    {"usual", 3, 125, 0, 12},
    {"fast", 2, 200, 0, 16},
    {"changing", 1, 90, 180, 24},
};

std::string ModuleOf(const Song& s) {
  testmod::Module m(4, 1);
  m.samples[0] = testmod::Constant(60, 64, 48);
  m.Cell(0, 0, 0, 428, 1, 0xF, static_cast<uint8_t>(s.speed));
  m.Cell(0, 0, 1, 0, 0, 0xF, static_cast<uint8_t>(s.tempo));
  if (s.laterTempo != 0) m.Cell(0, 8, 1, 0, 0, 0xF, static_cast<uint8_t>(s.laterTempo));
  m.Cell(0, s.rows - 1, 3, 0, 0, 0xD, 0);
  const std::vector<uint8_t> bytes = m.Bytes();
  const std::string path = (testsupport::Scratch() / (std::string(s.name) + ".mod")).string();
  testsupport::WriteFile(path, bytes);
  return path;
}

double InfoSeconds(const std::string& module) {
  const testsupport::RunResult r = testsupport::RunCommand(Quoted(MODPLAY_PATH) + " --json " + Quoted(module));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const size_t at = r.out.find("\"pass_seconds\": ");
  EXPECT_NE(at, std::string::npos) << r.out;
  return at == std::string::npos ? 0 : std::strtod(r.out.c_str() + at + 16, nullptr);
}

// Seconds of the first `passes` passes, from the definition: speed ticks a row, 2.5 / tempo
// seconds a tick, a row's tempo taking over after the row's first tick (which is timed
// before its effects run), the song starting at 125 BPM and every later pass at the tempo
// the one before ended with.
double DefinedSeconds(const Song& s, int passes) {
  double seconds = 0;
  int tempo = 125;
  for (int pass = 0; pass < passes; ++pass) {
    for (int row = 0; row < s.rows; ++row) {
      const int set = row == 0 ? s.tempo : row == 8 ? s.laterTempo : 0;
      seconds += 2.5 / tempo;
      if (set != 0) tempo = set;
      seconds += (s.speed - 1) * 2.5 / tempo;
    }
  }
  return seconds;
}

double WavSeconds(const std::string& path) {
  const std::string bytes = testsupport::ReadFile(path);
  return bytes.size() < 44 ? -1 : static_cast<double>(bytes.size() - 44) / 4 / 48000;
}

TEST(ModplayPassLength, EveryCardPlaysTheWholePassAndLoopsPlayThatManyPasses) {
  // The AdLib is never detected: it is asked for by its device number.
  const char* cards[] = {"--card sb1", "--card sb",  "--card sbpro",   "--card sb16",
                         "--card gus", "--card dac", "--card speaker", "--card speaker --device 6"};
  for (const Song& s : kSongs) {
    const std::string module = ModuleOf(s);
    const double info = InfoSeconds(module);
    const int fastest = s.laterTempo > s.tempo ? s.laterTempo : s.tempo;
    const double tick = 2.5 / fastest;
    EXPECT_NEAR(info, DefinedSeconds(s, 1), 0.0011) << s.name;
    for (const char* card : cards) {
      const std::string wav = (testsupport::Scratch() / "pass.wav").string();
      const std::string command = Quoted(MODPLAY_PATH) + " --headless " + card + " --wav " + Quoted(wav) + " ";
      testsupport::RunResult r = testsupport::RunCommand(command + Quoted(module));
      ASSERT_EQ(r.exitCode, 0) << card << ": " << r.err;
      const double one = WavSeconds(wav);
      EXPECT_NEAR(one, info, tick) << s.name << ", " << card;
      // The second pass alone, which starts at the tempo the first ended with.
      r = testsupport::RunCommand(command + "--loops 2 " + Quoted(module));
      ASSERT_EQ(r.exitCode, 0) << card << ": " << r.err;
      EXPECT_NEAR(WavSeconds(wav) - one, DefinedSeconds(s, 2) - DefinedSeconds(s, 1), tick)
          << s.name << ", " << card << ", the second pass";
    }
  }
}

}  // namespace
