// The card variables as a user sets them: what the program finds, what it plays, and the
// one line the host writes for a variable it could not use.
#include <algorithm>
#include <cstdlib>

#include "common/RunProgram.h"

namespace {

using testsupport::Quoted;

struct Show {
  RunResult run;
  std::vector<int16_t> sound;
};

// intro_c for 100 frames headless with the card variables `environment` sets and no
// others, its sound kept.
Show IntroC(const std::string& environment) {
  const std::string wav = testsupport::Scratch("cards").string() + "/show.wav";
  Show s;
  s.run = RunCommand("env -u BLASTER -u ULTRASND -u DAC " + environment + " " + Quoted(INTRO_C_PATH) +
                     " --headless --frames 100 --wav " + Quoted(wav));
  s.sound = WavSamples(wav);
  return s;
}

// The report's line about the sound card.
std::string SoundCardLine(const std::string& out) {
  const size_t at = out.rfind("Sound Card ");
  return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

int Loudest(const std::vector<int16_t>& samples) {
  int loudest = 0;
  for (const int16_t s : samples) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
  return loudest;
}

TEST(CardVariablesRun, ABlasterWrittenWithoutBlanksIsTheSameCard) {
  const Show blanks = IntroC("BLASTER='A220 I5 D1 T4'");
  ASSERT_EQ(blanks.run.exitCode, 0) << blanks.run.err;
  EXPECT_EQ(blanks.run.err, "");
  EXPECT_EQ(SoundCardLine(blanks.run.out), "Sound Card .......... Sound Blaster Pro (Stereo) (220 ,5 ,1)");
  EXPECT_GT(Loudest(blanks.sound), 1000);
  for (const char* v : {"BLASTER=A220I5D1T4", "BLASTER=A220,I5,D1,T4"}) {
    SCOPED_TRACE(v);
    const Show s = IntroC(v);
    EXPECT_EQ(s.run.exitCode, 0);
    EXPECT_EQ(s.run.err, "");
    EXPECT_EQ(s.run.out, blanks.run.out);
    EXPECT_TRUE(s.sound == blanks.sound);
  }
}

TEST(CardVariablesRun, TheDacPlaysOnEachPrinterPort) {
  for (const char* n : {"1", "2", "3"}) {
    SCOPED_TRACE(n);
    const Show s = IntroC(std::string("DAC=") + n);
    ASSERT_EQ(s.run.exitCode, 0) << s.run.err;
    EXPECT_EQ(s.run.err, "");
    EXPECT_EQ(SoundCardLine(s.run.out), std::string("Sound Card .......... DAC (00") + n + " ,0 ,0)");
    EXPECT_GT(Loudest(s.sound), 1000);
  }
}

// The program starts as DOS would start it; the host says in one line what it left out.
TEST(CardVariablesRun, AVariableThatNamesNoCardIsToldInOneLine) {
  const Show bad = IntroC("BLASTER='A999999 I99'");
  EXPECT_EQ(bad.run.exitCode, 0);
  EXPECT_EQ(std::count(bad.run.err.begin(), bad.run.err.end(), '\n'), 1) << bad.run.err;
  EXPECT_TRUE(bad.run.err.starts_with("intro_c: BLASTER=A999999 I99: ")) << bad.run.err;
  // Detection passes over the entry, which has no DMA channel, and falls back to the speaker.
  EXPECT_EQ(SoundCardLine(bad.run.out), "Sound Card .......... Internal Speaker (000 ,0 ,0)");
}

}  // namespace
