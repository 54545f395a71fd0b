#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "SyntheticModule.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Quoted;
using testsupport::ReadFile;
using testsupport::Scratch;

struct Outcome {
  int exit = -1;
  std::string out;
  std::string err;
};

Outcome RunModplay(const std::string& arguments) {
  const testsupport::RunResult r = testsupport::RunCommand(Quoted(MODPLAY_PATH) + " " + arguments);
  return {r.exitCode, r.out, r.err};
}

// The data of an 8-bit stereo WAV file as modplay writes it; empty when it is not one.
std::string WavData(const fs::path& p, uint32_t& rate) {
  const std::string b = ReadFile(p);
  if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(36, 4, "data") != 0) return {};
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
                                 static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint8_t>(b[at + 3]) << 24);
  };
  rate = u32(24);
  EXPECT_EQ(static_cast<uint8_t>(b[22]), 2);   // channels
  EXPECT_EQ(static_cast<uint8_t>(b[34]), 8);   // bits
  EXPECT_EQ(u32(40), b.size() - 44);
  return b.substr(44);
}

double PassSeconds(const std::string& json) {
  const std::string key = "\"pass_seconds\": ";
  const size_t at = json.find(key);
  return at == std::string::npos ? -1 : std::strtod(json.c_str() + at + key.size(), nullptr);
}

// Two positions at speed 3; position 1 jumps back to 0 from row 32, so one pass is
// 64 + 33 rows of 3 ticks of 20 ms: 5.82 s, 238620 frames at 41 kHz.
fs::path WriteSong() {
  testmod::Module m(4, 2);
  m.title = "Test \"Song\"";
  m.order = {0, 1};
  m.samples[0] = testmod::Constant(50, 64, 40);
  m.samples[0].name = "lead";
  m.samples[1].name = "drum";
  for (int i = 0; i < 100; ++i) m.samples[1].data.push_back(static_cast<int8_t>(i * 3));
  m.Cell(0, 0, 0, 428, 1, 15, 3);
  m.Cell(0, 16, 1, 214, 2);
  m.Cell(1, 0, 0, 320, 1);
  m.Cell(1, 32, 3, 0, 0, 11, 0);
  const fs::path p = Scratch() / "song.mod";
  const std::vector<uint8_t> bytes = m.Bytes();
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
  return p;
}

constexpr uint32_t kPassFrames = 97 * 3 * 820;

TEST(Modplay, InfoAsJson) {
  const Outcome o = RunModplay(Quoted(WriteSong()) + " --info --json");
  ASSERT_EQ(o.exit, 0) << o.err;
  for (const char* part :
       {"\"title\": \"Test \\\"Song\\\"\"", "\"layout\": \"M.K.\"", "\"channels\": 4", "\"positions\": 2",
        "\"patterns\": 2", "{\"number\": 1, \"name\": \"lead\", \"length\": 64, \"loop_start\": 0, "
                           "\"loop_length\": 64, \"volume\": 40}",
        "{\"number\": 2, \"name\": \"drum\", \"length\": 100, \"loop_start\": 0, \"loop_length\": 0, "
        "\"volume\": 63}",
        "\"pass_seconds\": 5.820}"}) {
    EXPECT_NE(o.out.find(part), std::string::npos) << part << "\nin: " << o.out;
  }
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '{'), 32);  // the object and 31 samples
}

TEST(Modplay, InfoAsText) {
  const Outcome o = RunModplay(Quoted(WriteSong()) + " --info");
  ASSERT_EQ(o.exit, 0) << o.err;
  EXPECT_NE(o.out.find("Test \"Song\""), std::string::npos);
  EXPECT_NE(o.out.find("5.82 s"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("drum"), std::string::npos);
}

TEST(Modplay, WavLengthFollowsLoopsSecondsAndRate) {
  const fs::path song = WriteSong();
  const fs::path wav = Scratch() / "out.wav";
  struct Case {
    const char* options;
    uint32_t rate;
    size_t frames;
  } cases[] = {{"", 41000, kPassFrames},
               {"--loops 1", 41000, kPassFrames},
               {"--loops 2", 41000, 2 * kPassFrames},
               {"--seconds 1", 41000, 41000},
               {"--seconds 100 --loops 1", 41000, kPassFrames},
               {"--seconds 1 --rate 22050", 22050, 22050}};
  for (const Case& c : cases) {
    const Outcome o = RunModplay(Quoted(song) + " --wav " + Quoted(wav) + " " + c.options);
    ASSERT_EQ(o.exit, 0) << c.options << ": " << o.err;
    EXPECT_TRUE(o.out.empty());
    EXPECT_TRUE(o.err.empty()) << o.err;  // no progress line without a terminal
    uint32_t rate = 0;
    const std::string data = WavData(wav, rate);
    EXPECT_EQ(rate, c.rate) << c.options;
    EXPECT_EQ(data.size(), 2 * c.frames) << c.options;
  }
}

// Position 0 loops back from row 4 (E62) while a jump in the same row (B01) leaves the
// pattern, so the loop counter stays set when position 1 jumps back to 0: the song never
// plays a position and row again with all loop counters clear in the same state.
TEST(Modplay, PassOfASongLeftInsideAPatternLoopEnds) {
  testmod::Module m(4, 2);
  m.order = {0, 1};
  m.Cell(0, 4, 0, 0, 0, 14, 0x62);
  m.Cell(0, 4, 1, 0, 0, 11, 1);
  m.Cell(1, 63, 0, 0, 0, 11, 0);
  const fs::path p = Scratch() / "loop.mod";
  const std::vector<uint8_t> bytes = m.Bytes();
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
  const Outcome info = RunModplay(Quoted(p) + " --info --json");
  ASSERT_EQ(info.exit, 0) << info.err;
  const double pass = PassSeconds(info.out);
  // At least the first round through both positions, at most the three rounds after
  // which the counters repeat: 69 rows of 120 ms each.
  EXPECT_GE(pass, 69 * 0.12 - 1e-9);
  EXPECT_LE(pass, 3 * 69 * 0.12 + 1e-9);
  const fs::path wav = Scratch() / "loop.wav";
  const Outcome once = RunModplay(Quoted(p) + " --loops 1 --wav " + Quoted(wav));
  ASSERT_EQ(once.exit, 0) << once.err;
  uint32_t rate = 0;
  EXPECT_NEAR(static_cast<double>(WavData(wav, rate).size()) / 2 / 41000, pass, 1e-6);
}

TEST(Modplay, ErrorsNameTheProblem) {
  const fs::path dir = Scratch();
  const fs::path junk = dir / "junk.mod";
  std::ofstream(junk) << "not a module at all";
  const fs::path song = WriteSong();
  struct Case {
    std::string arguments;
    int exit;
    std::string mentions;
  } cases[] = {{Quoted(dir / "missing.mod"), 1, "missing.mod"},
               {Quoted(junk), 1, "junk.mod"},
               {Quoted(song) + " --wav " + Quoted(dir / "no" / "such" / "dir.wav"), 1, "dir.wav"},
               {"", 2, "no module"},
               {Quoted(song) + " --bogus", 2, "--bogus"},
               {Quoted(song) + " --loops 0", 2, "--loops"},
               {Quoted(song) + " --loops", 2, "--loops"},
               {Quoted(song) + " --seconds soon", 2, "--seconds"},
               {Quoted(song) + " --rate 100", 2, "--rate"},
               {Quoted(song) + " " + Quoted(song), 2, "more than one"}};
  for (const Case& c : cases) {
    const Outcome o = RunModplay(c.arguments);
    EXPECT_EQ(o.exit, c.exit) << c.arguments;
    EXPECT_NE(o.err.find(c.mentions), std::string::npos) << c.arguments << ": " << o.err;
    if (c.exit == 1) {
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
  }
}

TEST(Modplay, WarnsAboutAModuleCutInsideItsLastSample) {
  const fs::path song = WriteSong();
  std::string bytes = ReadFile(song);
  bytes.resize(bytes.size() - 10);
  const fs::path cut = Scratch() / "cut.mod";
  std::ofstream(cut, std::ios::binary) << bytes;
  const Outcome o = RunModplay(Quoted(cut) + " --info --json");
  EXPECT_EQ(o.exit, 0);
  EXPECT_NE(o.err.find("cut.mod: warning: "), std::string::npos) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_NE(o.out.find("\"pass_seconds\": 5.820"), std::string::npos) << o.out;
}

TEST(Modplay, PlaysOnTheAudioDeviceOrSaysThereIsNone) {
  const fs::path song = WriteSong();
  const fs::path dir = Scratch();
  const fs::path sound = dir / "device.raw";
  const fs::path err = dir / "stderr.txt";
  auto play = [&](const std::string& driver) {
    const std::string command = "SDL_AUDIODRIVER=" + driver + " SDL_DISKAUDIOFILE=" + Quoted(sound) + " '" + MODPLAY_PATH +
                                "' " + Quoted(song) + " --seconds 0.5 >/dev/null 2>" + Quoted(err) + " </dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // SDL's disk driver stands for a sound card: it takes the frames at their real pace.
  ASSERT_EQ(play("disk"), 0) << ReadFile(err);
  const std::string bytes = ReadFile(sound);
  EXPECT_GE(bytes.size(), 41000u);  // half a second of 8-bit stereo
  EXPECT_NE(bytes.find_first_not_of(static_cast<char>(0x80)), std::string::npos);  // not silence

  EXPECT_EQ(play("no_such_driver"), 1);
  const std::string message = ReadFile(err);
  EXPECT_NE(message.find("no audio device"), std::string::npos) << message;
  EXPECT_NE(message.find("--wav"), std::string::npos) << message;
}

// Speed 1 and 32 BPM, the slowest tempo: a stereo tick of 6408 bytes, more than the
// output ring holds. The first tick still runs at 125 BPM (820 frames), the other 63
// rows at 3204 frames each.
TEST(Modplay, PlaysASongAtTheSlowestTempo) {
  testmod::Module m(4);
  m.samples[0] = testmod::Constant(50, 64, 40);
  for (int i = 0; i < 100; ++i) m.samples[1].data.push_back(static_cast<int8_t>(i * 2 - 100));
  m.samples[1].repeatWords = 50;
  m.Cell(0, 0, 0, 428, 1, 15, 1);
  m.Cell(0, 0, 1, 214, 2, 15, 32);
  const fs::path p = Scratch() / "slow.mod";
  const std::vector<uint8_t> bytes = m.Bytes();
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
  const fs::path wav = Scratch() / "slow.wav";
  const Outcome o = RunModplay(Quoted(p) + " --loops 1 --wav " + Quoted(wav));
  ASSERT_EQ(o.exit, 0) << o.err;
  EXPECT_TRUE(o.err.empty()) << o.err;
  uint32_t rate = 0;
  const std::string data = WavData(wav, rate);
  EXPECT_EQ(data.size(), 2u * (820 + 63 * 3204));
  // The last tick's sound too, not a ring left standing.
  const std::string last = data.substr(data.size() - 2 * 3204);
  EXPECT_NE(last.find_first_not_of(last[0]), std::string::npos);
}

class RealModule : public ::testing::TestWithParam<std::string> {};

TEST_P(RealModule, OnePassMatchesInfoAndTheSoundIsNotSilent) {
  if (GetParam().empty()) INTROS_NO_MODULES(INTROS_MODS_DIR);
  const fs::path mod = fs::path(INTROS_MODS_DIR) / GetParam();
  const Outcome info = RunModplay(Quoted(mod) + " --info --json");
  ASSERT_EQ(info.exit, 0) << info.err;
  const double pass = PassSeconds(info.out);
  ASSERT_GT(pass, 1.0) << info.out;

  const fs::path wav = Scratch() / "pass.wav";
  const Outcome once = RunModplay(Quoted(mod) + " --loops 1 --wav " + Quoted(wav));
  ASSERT_EQ(once.exit, 0) << once.err;
  uint32_t rate = 0;
  const double seconds = static_cast<double>(WavData(wav, rate).size()) / 2 / 41000;
  // Ticks are whole multiples of 4 samples, so a song off 125 BPM drifts a little.
  EXPECT_NEAR(seconds, pass, pass * 0.005 + 0.03);

  const Outcome twenty = RunModplay(Quoted(mod) + " --seconds 20 --wav " + Quoted(wav));
  ASSERT_EQ(twenty.exit, 0) << twenty.err;
  const std::string data = WavData(wav, rate);
  ASSERT_EQ(data.size(), 20u * 41000 * 2);
  double deviation = 0;
  int seen[256] = {};
  for (const char ch : data) {
    const auto b = static_cast<uint8_t>(ch);
    deviation += std::abs(b - 128.0);
    seen[b] = 1;
  }
  EXPECT_GT(deviation / static_cast<double>(data.size()), 3.0);
  EXPECT_GT(std::count(std::begin(seen), std::end(seen), 1), 64);
}

// Listed when the tests run, so the tests follow the modules that are there.
INSTANTIATE_TEST_SUITE_P(Mods, RealModule, ::testing::ValuesIn(testsupport::RealModuleNames(INTROS_MODS_DIR)),
                         [](const ::testing::TestParamInfo<std::string>& p) { return testsupport::ParameterName(p.param); });

}  // namespace
