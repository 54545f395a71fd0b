// `--wav -`: the sound as heard goes to standard output as a WAV stream, the programs' own
// text to standard error; an option's value that is another option is refused. Compiled
// into each program's run tests, for the program they run.
#include "common/RunProgram.h"

namespace {

#if defined(INTRO_A_PATH)
constexpr const char* kProgram = INTRO_A_PATH;
#elif defined(INTRO_B_PATH)
constexpr const char* kProgram = INTRO_B_PATH;
#else
constexpr const char* kProgram = INTRO_C_PATH;
#endif

using testsupport::Quoted;

uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

TEST(WavStreamRun, StandardOutputGetsTheSoundTheFileGets) {
  {
    const char* program = kProgram;
    const std::string file = Scratch("stream") + "/show.wav";
    const std::string run = Quoted(program) + " --headless --frames 60 --key 30:space ";
    const RunResult toFile = RunCommand(run + "--wav " + Quoted(file));
    const RunResult toOut = RunCommand(run + "--wav -");
    ASSERT_EQ(toFile.exitCode, toOut.exitCode) << toOut.err;
    const std::string wav = ReadAll(file);
    ASSERT_GT(wav.size(), 44u);
    ASSERT_EQ(toOut.out.size(), wav.size());
    // A stream's header cannot be brought up to date: its sizes say "unknown".
    EXPECT_EQ(toOut.out.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(Le32(toOut.out, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Le32(toOut.out, 40), 0xFFFFFFFFu);
    EXPECT_EQ(toOut.out.compare(8, 32, wav, 8, 32), 0);
    EXPECT_TRUE(toOut.out.compare(44, std::string::npos, wav, 44, std::string::npos) == 0);
    // What the program writes, and the screen it leaves, come on standard error instead.
    EXPECT_NE(toFile.out, "");
    EXPECT_EQ(toOut.err, toFile.err + toFile.out);
  }
}

TEST(WavStreamRun, AnOptionIsNoValueOfAnother) {
  const std::string dir = Scratch("values");
  const RunResult r = RunCommand("cd " + Quoted(dir) + " && " + Quoted(kProgram) + " --headless --wav --wav x");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find(": option --wav needs a value, not the option '--wav' (write --wav=--wav for a value that "
                       "begins with --)\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/--wav"));
}

}  // namespace
