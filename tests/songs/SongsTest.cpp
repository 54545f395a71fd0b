#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <string>

#include "RunProgram.h"

namespace {

std::string Scratch() { return ::testing::TempDir() + "songs_" + std::to_string(getpid()); }

double PassSeconds(const std::string& json) {
  std::smatch m;
  const std::regex pass("\"pass_seconds\": *([0-9.]+)");
  return std::regex_search(json, m, pass) ? std::stod(m[1]) : -1;
}

// "Duration...: 01:41.768"
double OtherPlayersSeconds(const std::string& info) {
  std::smatch m;
  const std::regex duration("Duration\\.*: *([0-9]+):([0-9.]+)");
  return std::regex_search(info, m, duration) ? std::stoi(m[1]) * 60 + std::stod(m[2]) : -1;
}

class SongsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SongsTest, LoadsCleanlyAndTwoPlayersAgreeOnItsLength) {
  const std::string module = std::string(SONGS_DIR) + "/" + GetParam() + ".mod";
  const RunResult ours = RunCommand(std::string(MODPLAY_PATH) + " " + module + " --info --json", Scratch());
  ASSERT_EQ(ours.exitCode, 0) << ours.err;
  EXPECT_EQ(ours.err, "");  // no warning
  const double seconds = PassSeconds(ours.out);
  EXPECT_GE(seconds, 90.0) << ours.out;

  if (std::system("command -v openmpt123 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "openmpt123 is not installed; the length was checked in our player only";
  }
  const RunResult other = RunCommand("openmpt123 --info " + module, Scratch());
  ASSERT_EQ(other.exitCode, 0) << other.err;
  EXPECT_EQ(other.out.find("arning"), std::string::npos) << other.out;
  EXPECT_EQ(other.err.find("arning"), std::string::npos) << other.err;
  const double theirs = OtherPlayersSeconds(other.out);
  ASSERT_GT(theirs, 0) << other.out;
  EXPECT_NEAR(seconds, theirs, theirs * 0.02);
}

INSTANTIATE_TEST_SUITE_P(Shipped, SongsTest, ::testing::Values("intro_a", "intro_b", "intro_c"));

}  // namespace
