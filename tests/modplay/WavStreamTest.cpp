// modplay's `--wav -`, and values that are options.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../common/SyntheticModule.h"
#include "common/TestSupport.h"

namespace {

using testsupport::Quoted;
using testsupport::RunCommand;

std::string Module() {
  testmod::Module m(4, 1);
  m.samples[0] = testmod::Constant(60, 64, 48);
  m.Cell(0, 0, 0, 428, 1, 0xF, 2);
  m.Cell(0, 15, 3, 0, 0, 0xD, 0);
  const std::string path = (testsupport::Scratch() / "song.mod").string();
  testsupport::WriteFile(path, m.Bytes());
  return path;
}

TEST(ModplayWavStream, StandardOutputGetsTheFilesSoundAsAStream) {
  const std::string module = Module();
  const std::string file = (testsupport::Scratch() / "song.wav").string();
  const std::string run = Quoted(MODPLAY_PATH) + " --headless --card sbpro ";
  ASSERT_EQ(RunCommand(run + "--wav " + Quoted(file) + " " + Quoted(module)).exitCode, 0);
  const testsupport::RunResult out = RunCommand(run + "--wav - " + Quoted(module));
  ASSERT_EQ(out.exitCode, 0) << out.err;
  const std::string wav = testsupport::ReadFile(file);
  ASSERT_GT(wav.size(), 44u);
  ASSERT_EQ(out.out.size(), wav.size());
  EXPECT_EQ(out.out.substr(4, 4), std::string(4, '\xFF'));
  EXPECT_EQ(out.out.substr(40, 4), std::string(4, '\xFF'));
  EXPECT_TRUE(out.out.compare(44, std::string::npos, wav, 44, std::string::npos) == 0);
}

TEST(ModplayWavStream, RefusedCombinations) {
  const std::string module = Module();
  const std::string dir = testsupport::Scratch("refused").string();
  struct Case {
    const char* options;
    const char* error;
  };
  const Case cases[] = {
      {"--wav --wav x", "modplay: option --wav needs a value, not the option '--wav'"},
      {"--headless --wav --seconds 2", "modplay: option --wav needs a value, not the option '--seconds'"},
      {"--info --wav -", "modplay: --info writes to standard output, where --wav - sends the sound"},
      {"--json --wav -", "modplay: --info writes to standard output, where --wav - sends the sound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const testsupport::RunResult r =
        RunCommand("cd " + Quoted(dir) + " && " + Quoted(MODPLAY_PATH) + " " + c.options + " " + Quoted(module));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.starts_with(c.error)) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir));
  }
}

}  // namespace
