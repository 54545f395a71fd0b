#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../common/TestSupport.h"
#include "modplay/Arguments.h"

namespace {

using modplay::Arguments;
using modplay::ParseArguments;

TEST(ModplayArguments, TakesValuesEitherWayAndNamesInAnyCase) {
  struct Case {
    std::vector<std::string> words;
    std::function<void(const Arguments&)> check;
  } cases[] = {
      {{"a.mod", "--rate=22050", "--card=SB16", "--seconds=1.5"},
       [](const Arguments& a) {
         EXPECT_EQ(a.request.mixRate10, 2205);
         EXPECT_EQ(a.card, "sb16");
         EXPECT_DOUBLE_EQ(a.request.seconds, 1.5);
         EXPECT_EQ(a.request.loops, 0);  // --seconds alone sets no pass limit
       }},
      {{"--card", "SbPro", "a.mod", "--loops", "3", "--device", "5"},
       [](const Arguments& a) {
         EXPECT_EQ(a.card, "sbpro");
         EXPECT_EQ(a.request.loops, 3);
         EXPECT_EQ(a.request.device, 5);
       }},
      // The mixing rate is kept in steps of 10 Hz, to the nearest.
      {{"a.mod", "--rate", "22056"}, [](const Arguments& a) { EXPECT_EQ(a.request.mixRate10, 2206); }},
      {{"a.mod", "--rate", "8000"}, [](const Arguments& a) { EXPECT_EQ(a.request.mixRate10, 800); }},
      {{"a.mod", "b.mod", "--", "-c.mod", "--info"},
       [](const Arguments& a) {
         EXPECT_EQ(a.files, (std::vector<std::string>{"a.mod", "b.mod", "-c.mod", "--info"}));
         EXPECT_FALSE(a.info);
         EXPECT_EQ(a.request.loops, 1);
       }},
      {{"a.mod", "--json"}, [](const Arguments& a) { EXPECT_TRUE(a.info); }},
      {{"--version"}, [](const Arguments& a) { EXPECT_TRUE(a.version); }},
      {{"--seconds", "53000", "a.mod"}, [](const Arguments& a) { EXPECT_DOUBLE_EQ(a.request.seconds, 53000); }},
  };
  for (const Case& c : cases) {
    const modplay::ParsedArguments parsed = ParseArguments(c.words);
    ASSERT_EQ(parsed.error, "") << c.words[1];
    c.check(parsed.arguments);
  }
}

TEST(ModplayArguments, RefusesWithAReason) {
  const std::filesystem::path dir = testsupport::Scratch();
  const std::string song = (dir / "song.mod").string();
  std::ofstream(song) << "x";
  const std::string sameSong = (dir / "." / "song.mod").string();
  struct Case {
    std::vector<std::string> words;
    std::string says;
  } cases[] = {
      {{"a.mod", "--rate", "22050.5"}, "--rate needs a whole number"},
      {{"a.mod", "--rate", "1e4"}, "--rate needs a whole number"},
      {{"a.mod", "--rate", "+22050"}, "--rate needs a whole number"},
      {{"a.mod", "--rate", "7990"}, "from 8000 to 48000"},
      {{"a.mod", "--loops", "2.0"}, "--loops needs a whole number"},
      {{"a.mod", "--device", "5.0"}, "--device needs a device number"},
      {{"a.mod", "--seconds", "0"}, "--seconds needs a number of seconds above 0"},
      {{"a.mod", "--seconds", "-1"}, "above 0"},
      {{"a.mod", "--seconds", "1e2"}, "above 0"},
      {{"a.mod", "--seconds", "86400.5"}, "at most 86400"},
      {{"a.mod", "--wav", "--card"}, "option --wav needs a value, not the option '--card'"},
      {{"a.mod", "--info", "--wav", "-"}, "--info writes to standard output, where --wav - sends the sound"},
      {{"a.mod", "--wav="}, "--wav needs a file name"},
      {{"a.mod", "--info=yes"}, "option --info takes no value"},
      {{"a.mod", "--card", "SB32"}, "bad value 'sb32' for --card"},
      {{"a.mod", "--rate"}, "--rate needs a rate in Hz"},
      {{"a.mod", "--loud"}, "unknown option --loud"},
      {{"--info"}, "no module file given"},
      // The output may not be one of the inputs, under any of its names.
      {{"x.mod", song, "--wav", sameSong}, "is one of the modules to play"},
      {{"--wav=" + song, song}, "is one of the modules to play"},
      // 4 GiB of 16-bit stereo at 48000 Hz last 22369.6 seconds.
      {{"a.mod", "--seconds", "22370", "--wav", "out.wav"}, "is more than a WAV file can hold: 4 GiB, 6:12:49"},
  };
  for (const Case& c : cases) {
    const std::string error = ParseArguments(c.words).error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.words.back() << ": " << error;
  }
  EXPECT_EQ(ParseArguments({"a.mod", "--seconds", "22369", "--wav", "out.wav"}).error, "");
}

}  // namespace
