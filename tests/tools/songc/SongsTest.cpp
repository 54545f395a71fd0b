#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/TestSupport.h"

namespace {

using testsupport::RunCommand;
using testsupport::RunResult;

// The number after `key` and a colon, or -1.
double NumberAfter(const std::string& text, const std::string& key, size_t& end) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return -1;
  const size_t colon = text.find(':', at + key.size());
  if (colon == std::string::npos) return -1;
  const char* start = text.c_str() + colon + 1;
  char* stop = nullptr;
  const double v = std::strtod(start, &stop);
  if (stop == start) return -1;
  end = static_cast<size_t>(stop - text.c_str());
  return v;
}

double PassSeconds(const std::string& json) {
  size_t end = 0;
  return NumberAfter(json, "\"pass_seconds\"", end);
}

// "Duration...: 01:41.768"
double OtherPlayersSeconds(const std::string& info) {
  size_t end = 0;
  const double minutes = NumberAfter(info, "Duration", end);
  if (minutes < 0 || end >= info.size() || info[end] != ':') return -1;
  const double seconds = std::strtod(info.c_str() + end + 1, nullptr);
  return minutes * 60 + seconds;
}

class SongsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SongsTest, LoadsCleanlyAndTwoPlayersAgreeOnItsLength) {
  const std::string module = std::string(SONGS_DIR) + "/" + GetParam() + ".mod";
  const RunResult ours = RunCommand(std::string(MODPLAY_PATH) + " " + module + " --info --json");
  ASSERT_EQ(ours.exitCode, 0) << ours.err;
  EXPECT_EQ(ours.err, "");  // no warning
  const double seconds = PassSeconds(ours.out);
  EXPECT_GE(seconds, 90.0) << ours.out;

  if (std::system("command -v openmpt123 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "openmpt123 is not installed; the length was checked in our player only";
  }
  const RunResult other = RunCommand("openmpt123 --info " + module);
  ASSERT_EQ(other.exitCode, 0) << other.err;
  EXPECT_EQ(other.out.find("arning"), std::string::npos) << other.out;
  EXPECT_EQ(other.err.find("arning"), std::string::npos) << other.err;
  const double theirs = OtherPlayersSeconds(other.out);
  ASSERT_GT(theirs, 0) << other.out;
  EXPECT_NEAR(seconds, theirs, theirs * 0.02);
}

INSTANTIATE_TEST_SUITE_P(Shipped, SongsTest, ::testing::Values("intro_a", "intro_b", "intro_c"));

}  // namespace
