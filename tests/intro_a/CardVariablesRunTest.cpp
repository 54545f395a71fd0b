// A card whose ports would cover the VGA's: the host leaves it out with one line, and the
// show runs as on a PC without that card.
#include <algorithm>

#include "common/RunProgram.h"

namespace {

using testsupport::Quoted;

TEST(CardVariablesRun, ACardOverTheVgaIsLeftOutAndTheShowRuns) {
  // Over the VGA's status port the card would hang the show.
  const RunResult over = RunCommand("env -u ULTRASND -u DAC BLASTER='A3D0 I7 D1 T6' " + Quoted(INTRO_A_PATH) +
                                    " --headless --frames 100 --stats");
  EXPECT_EQ(over.exitCode, 0);
  const std::string first = over.err.substr(0, over.err.find('\n'));
  EXPECT_TRUE(first.starts_with("intro_a: BLASTER=A3D0 I7 D1 T6: ")) << over.err;
  EXPECT_NE(first.find("the VGA"), std::string::npos) << over.err;
  EXPECT_EQ(ShownFrames(over.err), 100);
  // One line of its own; the rest is what --stats tells.
  size_t lines = 0;
  for (size_t at = over.err.find("BLASTER"); at != std::string::npos; at = over.err.find("BLASTER", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << over.err;
}

}  // namespace
