#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/SyntheticModule.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit = -1;
  std::string out;
  std::string err;
};

using testsupport::Quoted;
using testsupport::ReadFile;
using testsupport::Scratch;

// `environment` goes in front of the command: "NAME=value ..." or "env -u NAME ...".
Outcome RunModplay(const std::string& arguments, const std::string& environment = "") {
  const testsupport::RunResult r = testsupport::RunCommand(environment + " " + Quoted(MODPLAY_PATH) + " " + arguments);
  return {r.exitCode, r.out, r.err};
}

// The frames of a WAV file as the host writes it (16-bit stereo, 48000 Hz), left and
// right interleaved; empty when it is not one.
std::vector<int16_t> WavFrames(const fs::path& p) {
  const std::string b = ReadFile(p);
  if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(36, 4, "data") != 0) return {};
  auto u16 = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
  };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | u16(at + 2) << 16); };
  EXPECT_EQ(u16(22), 2);  // channels
  EXPECT_EQ(u32(24), 48000u);
  EXPECT_EQ(u16(34), 16);  // bits
  EXPECT_EQ(u32(40), b.size() - 44);
  std::vector<int16_t> frames((b.size() - 44) / 2);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(u16(44 + 2 * i));
  return frames;
}

size_t FrameCount(const std::vector<int16_t>& frames) { return frames.size() / 2; }

// Frames in which the left and the right side differ.
size_t SidesApart(const std::vector<int16_t>& frames) {
  size_t n = 0;
  for (size_t i = 0; i + 1 < frames.size(); i += 2) n += frames[i] != frames[i + 1] ? 1 : 0;
  return n;
}

void WriteModule(const testmod::Module& m, const fs::path& p) {
  const std::vector<uint8_t> bytes = m.Bytes();
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

double PassSeconds(const std::string& json) {
  const std::string key = "\"pass_seconds\": ";
  const size_t at = json.find(key);
  return at == std::string::npos ? -1 : std::strtod(json.c_str() + at + key.size(), nullptr);
}

// Two positions at speed 3; position 1 jumps back to 0 from row 32, so one pass is
// 64 + 33 rows of 3 ticks of 20 ms: 5.82 s, 238620 samples at 41 kHz. Channel 0 (left)
// holds a constant, channel 1 (right) a ramp from row 16 on.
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
  WriteModule(m, p);
  return p;
}

// The song's one pass in mixer samples: 291 ticks of 820 at 41000 Hz (4100 * 25 / 125,
// rounded down to a multiple of 4), or of 440 at 22050 Hz.
constexpr uint64_t kPassSamples = 97 * 3 * 820;
constexpr uint64_t kPassSamplesAt22050 = 97 * 3 * 440;

// Samples at `num / den` frames a second as frames of the 48 kHz mix, rounded.
constexpr size_t MixFrames(uint64_t samples, uint64_t num, uint64_t den) {
  return static_cast<size_t>((2 * samples * 48000 * den + num) / (2 * num));
}
// The 16-bit card plays at the mixing rate; the others at 1000000 / (256 - tc) with
// tc = 256 - 100000 / 4100 = 232 (the Pro's stereo time constant gives the same frames).
constexpr uint64_t kSixteenRate = 41000;
constexpr uint64_t kTimeConstantRate = 1000000, kTimeConstantDivisor = 24;

TEST(Modplay, InfoAsJson) {
  const Outcome o = RunModplay(Quoted(WriteSong()) + " --info --json");
  ASSERT_EQ(o.exit, 0) << o.err;
  for (const char* part :
       {"\"title\": \"Test \\\"Song\\\"\"", "\"layout\": \"M.K.\"", "\"channels\": 4", "\"positions\": 2",
        "\"patterns\": 2",
        "{\"number\": 1, \"name\": \"lead\", \"length\": 64, \"loop_start\": 0, "
        "\"loop_length\": 64, \"volume\": 40}",
        "{\"number\": 2, \"name\": \"drum\", \"length\": 100, \"loop_start\": 0, \"loop_length\": 0, "
        "\"volume\": 63}",
        "\"pass_seconds\": 5.820}"}) {
    EXPECT_NE(o.out.find(part), std::string::npos) << part << "\nin: " << o.out;
  }
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '{'), 32);  // the object and 31 samples
}

// The same facts as the JSON, one to a line, then a row for every one of the 31 samples.
TEST(Modplay, InfoAsText) {
  const fs::path song = WriteSong();
  const Outcome o = RunModplay(Quoted(song) + " --info");
  ASSERT_EQ(o.exit, 0) << o.err;
  std::vector<std::string> lines;
  std::istringstream out(o.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  const std::vector<std::string> head = {
      "file:       " + song.string(),
      "title:      Test \"Song\"",
      "layout:     M.K.",
      "channels:   4",
      "positions:  2",
      "patterns:   2",
      "one pass:   5.82 s (0:05.82)",
      "samples:",
      "  no  name                    length  loop start  loop length  volume",
      "   1  lead                        64           0           64      40",
      "   2  drum                       100           0            0      63",
      "   3                               0           0            0      63",
  };
  ASSERT_EQ(lines.size(), 9u + 31u) << o.out;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 12), head);
  EXPECT_EQ(lines.back(), "  31                               0           0            0      63");
}

// The WAV is the mix from the moment output starts: N passes last the samples the mixer
// rendered for them, at the rate the card plays them; --seconds is exact.
TEST(Modplay, WavLengthFollowsLoopsSecondsRateAndCard) {
  const fs::path song = WriteSong();
  const fs::path wav = Scratch() / "out.wav";
  struct Case {
    const char* options;
    size_t frames;
  } cases[] = {
      {"", MixFrames(kPassSamples, kSixteenRate, 1)},
      {"--loops 1 --card sb16", MixFrames(kPassSamples, kSixteenRate, 1)},
      {"--loops 2", MixFrames(2 * kPassSamples, kSixteenRate, 1)},
      {"--seconds 1", 48000},
      {"--seconds 1.5 --card sb1", 72000},
      {"--seconds 100 --loops 1", MixFrames(kPassSamples, kSixteenRate, 1)},
      {"--seconds 1 --loops 1", 48000},
      {"--loops 1 --card sb1", MixFrames(kPassSamples, kTimeConstantRate, kTimeConstantDivisor)},
      {"--loops 1 --card sb", MixFrames(kPassSamples, kTimeConstantRate, kTimeConstantDivisor)},
      {"--loops 1 --card sbpro", MixFrames(kPassSamples, kTimeConstantRate, kTimeConstantDivisor)},
      {"--loops 1 --rate 22050", MixFrames(kPassSamplesAt22050, 22050, 1)},
  };
  for (const Case& c : cases) {
    const Outcome o = RunModplay(Quoted(song) + " --headless --wav " + Quoted(wav) + " " + c.options);
    ASSERT_EQ(o.exit, 0) << c.options << ": " << o.err;
    EXPECT_TRUE(o.out.empty());
    EXPECT_TRUE(o.err.empty()) << o.err;  // no progress line without a terminal
    EXPECT_EQ(FrameCount(WavFrames(wav)), c.frames) << c.options;
  }
}

// Even channels play left and odd ones right on the stereo cards; the mono cards give
// both sides the same. Two runs give the same file.
TEST(Modplay, StereoCardsSeparateTheSidesAndRunsRepeat) {
  const fs::path song = WriteSong();
  const fs::path dir = Scratch();
  struct Case {
    const char* card;
    bool stereo;
  } cases[] = {{"sb1", false}, {"sb", false}, {"sbpro", true}, {"sb16", true}};
  for (const Case& c : cases) {
    std::vector<int16_t> runs[2];
    for (int run = 0; run < 2; ++run) {
      const fs::path wav = dir / (std::string(c.card) + std::to_string(run) + ".wav");
      const Outcome o = RunModplay(Quoted(song) + " --headless --seconds 2 --card " + c.card + " --wav " + Quoted(wav));
      ASSERT_EQ(o.exit, 0) << c.card << ": " << o.err;
      runs[run] = WavFrames(wav);
    }
    ASSERT_EQ(FrameCount(runs[0]), 96000u) << c.card;
    EXPECT_EQ(runs[0], runs[1]) << c.card;
    // The ramp on the right starts at row 16, 0.96 s in.
    if (c.stereo) {
      EXPECT_GT(SidesApart(runs[0]), 90000u) << c.card;
    } else {
      EXPECT_EQ(SidesApart(runs[0]), 0u) << c.card;
    }
    // The constant sounds on the left throughout (and on both sides of a mono card), from
    // the file's start on but for the card's own start: the time before output began is
    // not in the file.
    size_t left = 0;
    size_t firstLoud = SIZE_MAX;
    for (size_t f = 0; f < FrameCount(runs[0]); ++f) {
      if (std::abs(runs[0][2 * f]) <= 1024) continue;
      ++left;
      firstLoud = std::min(firstLoud, f);
    }
    EXPECT_GT(left, 95000u) << c.card;
    EXPECT_LT(firstLoud, 8u) << c.card;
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
  WriteModule(m, p);
  const Outcome info = RunModplay(Quoted(p) + " --info --json");
  ASSERT_EQ(info.exit, 0) << info.err;
  const double pass = PassSeconds(info.out);
  // At least the first round through both positions, at most the three rounds after
  // which the counters repeat: 69 rows of 120 ms each.
  EXPECT_GE(pass, 69 * 0.12 - 1e-9);
  EXPECT_LE(pass, 3 * 69 * 0.12 + 1e-9);
  // At 125 BPM a tick is 820 samples, exactly 20 ms on the 16-bit card.
  const fs::path wav = Scratch() / "loop.wav";
  const Outcome once = RunModplay(Quoted(p) + " --headless --loops 1 --wav " + Quoted(wav));
  ASSERT_EQ(once.exit, 0) << once.err;
  EXPECT_NEAR(static_cast<double>(FrameCount(WavFrames(wav))) / 48000, pass, 1.0 / 48000);
}

TEST(Modplay, ErrorsNameTheProblem) {
  const fs::path dir = Scratch();
  const fs::path junk = dir / "junk.mod";
  std::ofstream(junk) << "not a module at all";
  const fs::path song = WriteSong();
  const std::string play = Quoted(song) + " --headless --seconds 1 ";
  struct Case {
    std::string arguments;
    std::string environment;
    int exit;
    std::vector<std::string> mentions;
  } cases[] = {
      {Quoted(dir / "missing.mod"), "", 1, {"missing.mod"}},
      {Quoted(junk), "", 1, {"junk.mod"}},
      {play + "--wav " + Quoted(dir / "no" / "such" / "dir.wav"), "", 1, {"dir.wav"}},
      {"", "", 2, {"no module"}},
      {Quoted(song) + " --bogus", "", 2, {"--bogus"}},
      {Quoted(song) + " --loops 0", "", 2, {"--loops"}},
      {Quoted(song) + " --loops", "", 2, {"--loops"}},
      {Quoted(song) + " --seconds soon", "", 2, {"--seconds"}},
      {Quoted(song) + " --rate 100", "", 2, {"--rate"}},
      // The same words the programs give for --card.
      {Quoted(song) + " --card sb32",
       "",
       2,
       {"bad value 'sb32' for --card: expected sb1, sb, sbpro, sb16, gus, dac, speaker or none"}},
      {Quoted(song) + " --device 8", "", 2, {"--device"}},
      {Quoted(song) + " --device five", "", 2, {"--device"}},
      // The first card has DSP 1.05, whose BLASTER type the stereo template refuses.
      {play + "--card sb1 --device 5",
       "",
       1,
       {"device 5 (Sound Blaster Pro (Stereo))", "BLASTERs=ApIiDdTt48$", "0x109"}},
      {play + "--device 5", "BLASTER='A220 I7 D1 T3'", 1, {"device 5", "0x109"}},
      {play + "--device 7", "", 1, {"no driver for device 7", "0x107"}},
      {play + "--card none", "", 1, {"with --card none nothing is heard"}},

  };
  for (const Case& c : cases) {
    const Outcome o = RunModplay(c.arguments, c.environment);
    EXPECT_EQ(o.exit, c.exit) << c.arguments;
    for (const std::string& m : c.mentions) {
      EXPECT_NE(o.err.find(m), std::string::npos) << c.arguments << ": " << o.err;
    }
    if (c.exit == 1) {
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
  }
}

// Without --card the cards follow BLASTER as the programs' do, and --device takes that
// one driver with what the environment gives it.
TEST(Modplay, TheEnvironmentChoosesTheCardAndDeviceTheDriver) {
  const fs::path song = WriteSong();
  const fs::path wav = Scratch() / "env.wav";
  struct Case {
    std::string environment;
    std::string options;
    bool stereo;
    size_t frames;
  } cases[] = {
      {"BLASTER='A220 I5 D1 T4'", "", true, MixFrames(kPassSamples, kTimeConstantRate, kTimeConstantDivisor)},
      {"BLASTER='A240 I10 D3 T3'", "", false, MixFrames(kPassSamples, kTimeConstantRate, kTimeConstantDivisor)},
      {"BLASTER='A220 I7 D1 H5 T6'", "--device 3", false,
       MixFrames(kPassSamples, kTimeConstantRate, kTimeConstantDivisor)},
      {"BLASTER='A220 I7 D1 T1'", "--card sb16", true, MixFrames(kPassSamples, kSixteenRate, 1)},
  };
  for (const Case& c : cases) {
    const Outcome o =
        RunModplay(Quoted(song) + " --headless --loops 1 --wav " + Quoted(wav) + " " + c.options, c.environment);
    ASSERT_EQ(o.exit, 0) << c.environment << " " << c.options << ": " << o.err;
    const std::vector<int16_t> frames = WavFrames(wav);
    EXPECT_EQ(FrameCount(frames), c.frames) << c.environment << " " << c.options;
    EXPECT_EQ(SidesApart(frames) > 0, c.stereo) << c.environment << " " << c.options;
  }
}

// --legacy plays through the older build as intro_b polls it: its ticks are fixed at
// 1644 ring bytes for a rate argument of 410, which its Sound Blaster halves to 822 and
// plays at 1000000 / (256 - 54925 div 2255); at 220 (22 kHz) 440 bytes at 1000000 / 45.
// Its Ultrasound ticks every 23863 timer clocks. The mono outputs give both sides the
// same, and two runs give the same file.
TEST(Modplay, LegacyPlaysThroughTheOlderBuild) {
  const fs::path song = WriteSong();
  const fs::path dir = Scratch();
  struct Case {
    const char* options;
    size_t frames;
    bool stereo;
  } cases[] = {
      {"", MixFrames(97 * 3 * 822, kTimeConstantRate, kTimeConstantDivisor), false},
      {"--card sb16 --device 3", MixFrames(97 * 3 * 822, kTimeConstantRate, kTimeConstantDivisor), false},
      {"--card sb1 --loops 2", MixFrames(2 * 97 * 3 * 822, kTimeConstantRate, kTimeConstantDivisor), false},
      {"--rate 22050", MixFrames(97 * 3 * 440, kTimeConstantRate, 45), false},
      {"--seconds 1", 48000, false},
      {"--card gus", MixFrames(97 * 3 * 23863, 1193182, 1), true},
      // One byte a timer period of 65536 div 2255 = 29 clocks; the speaker's tick holds its
      // 411 samples twice.
      {"--card dac", MixFrames(97 * 3 * 822, 1193182, 29), false},
      {"--card speaker", MixFrames(97 * 3 * 822, 1193182, 29), false},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> runs[2];
    for (int run = 0; run < 2; ++run) {
      const fs::path wav = dir / ("legacy" + std::to_string(run) + ".wav");
      const Outcome o = RunModplay(Quoted(song) + " --legacy --headless --wav " + Quoted(wav) + " " + c.options);
      ASSERT_EQ(o.exit, 0) << c.options << ": " << o.err;
      EXPECT_TRUE(o.err.empty()) << o.err;  // no underruns either
      runs[run] = WavFrames(wav);
    }
    EXPECT_EQ(FrameCount(runs[0]), c.frames) << c.options;
    EXPECT_EQ(runs[0], runs[1]) << c.options;
    EXPECT_EQ(SidesApart(runs[0]) > 0, c.stereo) << c.options;
    // The constant of channel 0 sounds throughout, on one side at least.
    size_t loud = 0;
    for (size_t i = 0; i + 1 < runs[0].size(); i += 2) {
      loud += std::max(std::abs(runs[0][i]), std::abs(runs[0][i + 1])) > 1024 ? 1 : 0;
    }
    EXPECT_GT(loud, FrameCount(runs[0]) * 9 / 10) << c.options;
  }
}

TEST(Modplay, LegacyRefusesWhatTheOlderBuildHasNot) {
  const fs::path song = WriteSong();
  const std::string play = Quoted(song) + " --legacy --headless --seconds 1 ";
  struct Case {
    std::string arguments;
    int exit;
    std::string mention;
  } cases[] = {
      {Quoted(song) + " --legacy --info", 2, "--legacy"},
      {play + "--device 5", 1, "devices 1 to 4"},
      {play + "--device 4", 1, "device 4 (Gravis Ultrasound) does not match"},
  };
  for (const Case& c : cases) {
    const Outcome o = RunModplay(c.arguments);
    EXPECT_EQ(o.exit, c.exit) << c.arguments;
    EXPECT_NE(o.err.find(c.mention), std::string::npos) << c.arguments << ": " << o.err;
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

// 31 samples of `bytes` each, one of them played.
fs::path WriteBigModule(size_t bytes, const std::string& name) {
  testmod::Module m(4);
  for (testmod::Sample& s : m.samples) {
    for (size_t i = 0; i < bytes; ++i) s.data.push_back(static_cast<int8_t>((i * 7) % 200 - 100));
  }
  m.Cell(0, 0, 0, 428, 1);
  const fs::path p = Scratch() / name;
  WriteModule(m, p);
  return p;
}

// modplay takes nothing from the run time's heap, so the song has all of conventional
// memory behind the program's image: 640 KiB less 0x1870 paragraphs (97.75 KiB of
// environment, PSP and image), 542 KiB.
TEST(Modplay, TheSongGetsTheMemoryOfAPlayer) {
  const fs::path fits = WriteBigModule(11300, "fits.mod");  // 350 KB
  ASSERT_GE(fs::file_size(fits), 350000u);
  const fs::path wav = Scratch() / "fits.wav";
  const Outcome o = RunModplay(Quoted(fits) + " --headless --seconds 0.5 --wav " + Quoted(wav));
  ASSERT_EQ(o.exit, 0) << o.err;
  EXPECT_EQ(FrameCount(WavFrames(wav)), 24000u);

  // 620 KB. In paragraphs with a control block each: 31 samples with their 2708-byte loop
  // tails (1421 each), the pattern (65) and the silence block (171): 44287, 692 KiB.
  const fs::path big = WriteBigModule(20000, "big.mod");
  const Outcome refused = RunModplay(Quoted(big) + " --info");
  EXPECT_EQ(refused.exit, 1);
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  EXPECT_NE(refused.err.find("big.mod: not enough memory: the module needs 692 KiB, and 542 KiB are free"),
            std::string::npos)
      << refused.err;
}

TEST(Modplay, PlaysOnTheAudioDeviceOrSaysThereIsNone) {
  const fs::path song = WriteSong();
  const fs::path dir = Scratch();
  const fs::path sound = dir / "device.raw";
  const fs::path wav = dir / "alongside.wav";
  const fs::path err = dir / "stderr.txt";
  auto play = [&](const std::string& driver, const std::string& options) {
    const std::string command = "SDL_AUDIODRIVER=" + driver + " SDL_DISKAUDIOFILE=" + Quoted(sound) + " '" +
                                MODPLAY_PATH + "' " + Quoted(song) + " --seconds 0.5 " + options + " >/dev/null 2>" +
                                Quoted(err) + " </dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // SDL's disk driver stands for a sound card: it takes the frames at their real pace.
  ASSERT_EQ(play("disk", ""), 0) << ReadFile(err);
  const std::string bytes = ReadFile(sound);
  EXPECT_GE(bytes.size(), 4u * 48000 * 4 / 10);                 // most of half a second of 16-bit stereo
  EXPECT_NE(bytes.find_first_not_of('\0'), std::string::npos);  // not silence

  EXPECT_EQ(play("no_such_driver", ""), 1);
  const std::string message = ReadFile(err);
  EXPECT_NE(message.find("no audio device"), std::string::npos) << message;
  EXPECT_NE(message.find("--wav"), std::string::npos) << message;

  // With a WAV file to write, no device is no reason to stop.
  EXPECT_EQ(play("no_such_driver", "--wav " + Quoted(wav)), 0);
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_EQ(FrameCount(WavFrames(wav)), 24000u);
}

// Speed 1 and 32 BPM, the slowest tempo: a stereo tick of 6408 bytes, more than the
// output ring holds. The first tick still runs at 125 BPM (820 samples), the other 63
// rows at 3204 samples each. The right side's looped ramp must sound to the end: a
// stop would leave it standing still.
TEST(Modplay, PlaysASongAtTheSlowestTempoOnTheStereoCards) {
  testmod::Module m(4);
  m.samples[0] = testmod::Constant(50, 64, 40);
  for (int i = 0; i < 100; ++i) m.samples[1].data.push_back(static_cast<int8_t>(i * 2 - 100));
  m.samples[1].repeatWords = 50;
  m.Cell(0, 0, 0, 428, 1, 15, 1);
  m.Cell(0, 0, 1, 214, 2, 15, 32);
  const fs::path p = Scratch() / "slow.mod";
  WriteModule(m, p);
  constexpr uint64_t kSamples = 820 + 63 * 3204;
  struct Case {
    const char* card;
    size_t frames;
  } cases[] = {{"sbpro", MixFrames(kSamples, kTimeConstantRate, kTimeConstantDivisor)},
               {"sb16", MixFrames(kSamples, kSixteenRate, 1)}};
  for (const Case& c : cases) {
    const fs::path wav = Scratch() / (std::string(c.card) + ".wav");
    const Outcome o = RunModplay(Quoted(p) + " --headless --loops 1 --card " + c.card + " --wav " + Quoted(wav));
    ASSERT_EQ(o.exit, 0) << o.err;
    EXPECT_TRUE(o.err.empty()) << o.err;
    const std::vector<int16_t> frames = WavFrames(wav);
    ASSERT_EQ(FrameCount(frames), c.frames) << c.card;
    // Every 10 ms of the right side moves, from the first to the last.
    for (size_t from = 0; from + 480 <= FrameCount(frames); from += 480) {
      int16_t low = INT16_MAX, high = INT16_MIN;
      for (size_t f = from; f < from + 480; ++f) {
        low = std::min(low, frames[2 * f + 1]);
        high = std::max(high, frames[2 * f + 1]);
      }
      ASSERT_GT(high - low, 1000) << c.card << ": standing still at frame " << from;
    }
  }
}

// Several modules play one after the other into one WAV file; one that cannot be read
// or loaded gets its one line, the others play, and the exit code tells that one failed.
TEST(Modplay, SeveralModulesPlayInTurn) {
  const fs::path song = WriteSong();
  const fs::path junk = Scratch() / "junk.mod";
  std::ofstream(junk) << "not a module at all";
  const fs::path wav = Scratch() / "turns.wav";
  const size_t pass = MixFrames(kPassSamples, kSixteenRate, 1);
  struct Case {
    std::string files;
    int exit;
    size_t passes;
  } cases[] = {
      {Quoted(song) + " " + Quoted(song), 0, 2},
      {Quoted(song) + " " + Quoted(junk) + " " + Quoted(song), 1, 2},
      {Quoted(junk) + " " + Quoted(song), 1, 1},
  };
  for (const Case& c : cases) {
    const Outcome o = RunModplay(c.files + " --headless --wav " + Quoted(wav));
    EXPECT_EQ(o.exit, c.exit) << c.files << ": " << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), c.exit) << o.err;
    if (c.exit != 0) {
      EXPECT_NE(o.err.find("junk.mod: "), std::string::npos) << o.err;
    }
    EXPECT_EQ(FrameCount(WavFrames(wav)), c.passes * pass) << c.files;
  }

  const Outcome json = RunModplay(Quoted(song) + " " + Quoted(junk) + " " + Quoted(song) + " --json");
  EXPECT_EQ(json.exit, 1);
  ASSERT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2) << json.out;
  const size_t second = json.out.find('\n') + 1;
  for (const size_t line : {size_t{0}, second}) {
    EXPECT_EQ(json.out.compare(line, 10, "{\"file\": \""), 0) << json.out;
    EXPECT_EQ(json.out.compare(json.out.find('\n', line) - 1, 1, "}"), 0) << json.out;
  }
  const Outcome text = RunModplay(Quoted(song) + " " + Quoted(song) + " --info");
  EXPECT_EQ(text.exit, 0);
  size_t titles = 0;
  for (size_t at = text.out.find("title:"); at != std::string::npos; at = text.out.find("title:", at + 1)) ++titles;
  EXPECT_EQ(titles, 2u) << text.out;
}

// What is no module file is told in one line, at once: a folder, a device that never
// ends, a pipe, a file larger than a module can be.
TEST(Modplay, FoldersDevicesPipesAndHugeFilesAreNoModules) {
  const fs::path dir = Scratch();
  const fs::path pipe = dir / "pipe.mod";
  ASSERT_EQ(std::system(("mkfifo " + Quoted(pipe)).c_str()), 0);
  const fs::path huge = dir / "huge.mod";
  std::ofstream(huge).close();
  fs::resize_file(huge, 9u << 20);
  struct Case {
    fs::path file;
    std::string says;
  } cases[] = {
      {dir, "is a folder, not a module file"},
      {"/dev/zero", "is not a regular file"},
      {pipe, "is not a regular file"},
      {huge, "larger than any module can be (8 MiB at most)"},
  };
  for (const Case& c : cases) {
    for (const char* options : {" --info", " --headless --wav "}) {
      std::string arguments = Quoted(c.file) + options;
      if (std::string(options).find("--wav") != std::string::npos) arguments += Quoted(dir / "out.wav");
      const Outcome o = RunModplay(arguments);
      EXPECT_EQ(o.exit, 1) << arguments;
      EXPECT_EQ(o.err.rfind("modplay: " + c.file.string() + ": ", 0), 0u) << o.err;
      EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

// A 64-row pattern at speed 31: 39.68 s a pass, so that 1000 passes outlast what a WAV
// file holds.
fs::path WriteSlowSong() {
  testmod::Module m(4);
  m.samples[0] = testmod::Constant(50, 64, 40);
  m.Cell(0, 0, 0, 428, 1, 15, 31);
  const fs::path p = Scratch() / "slow.mod";
  WriteModule(m, p);
  return p;
}

// The WAV file never takes the place of a module, and a request it cannot hold is refused
// before anything is made: a file already there stays as it was.
TEST(Modplay, AWavFileIsRefusedWhereItWouldDoHarm) {
  const fs::path song = WriteSong();
  const std::string module = ReadFile(song);
  const fs::path dir = Scratch();
  for (const fs::path& same : {song, dir / "." / "song.mod"}) {
    const Outcome o = RunModplay(Quoted(song) + " --headless --wav " + Quoted(same));
    EXPECT_EQ(o.exit, 2) << same;
    EXPECT_NE(o.err.find("is one of the modules to play"), std::string::npos) << o.err;
    EXPECT_EQ(ReadFile(song), module);
  }

  const fs::path wav = dir / "kept.wav";
  std::ofstream(wav) << "kept";
  const Outcome passes = RunModplay(Quoted(WriteSlowSong()) + " --headless --loops 1000 --wav " + Quoted(wav));
  EXPECT_EQ(passes.exit, 1);
  EXPECT_NE(passes.err.find("cannot write " + wav.string() +
                            ": the song would play for 11:01:20, more than a WAV "
                            "file can hold: 4 GiB, 6:12:49 of 48000 Hz stereo"),
            std::string::npos)
      << passes.err;
  EXPECT_EQ(std::count(passes.err.begin(), passes.err.end(), '\n'), 1) << passes.err;
  EXPECT_EQ(ReadFile(wav), "kept");

  const Outcome seconds = RunModplay(Quoted(song) + " --headless --seconds 53000 --wav " + Quoted(wav));
  EXPECT_EQ(seconds.exit, 2);
  EXPECT_NE(seconds.err.find("is more than a WAV file can hold: 4 GiB"), std::string::npos) << seconds.err;
  EXPECT_EQ(ReadFile(wav), "kept");
}

// Every rate of the documented range plays the whole pass on every card: each card plays
// at the nearest rate it has, so the pass lasts as long as at the default rate.
TEST(Modplay, EveryRateOfTheRangePlaysTheWholePass) {
  const fs::path song = WriteSong();
  const fs::path wav = Scratch() / "rate.wav";
  for (const char* card : {"sb1", "sbpro", "sb16"}) {
    for (const int rate : {8000, 8010, 11025, 12500, 12510, 16000, 22050, 32000, 44100, 48000}) {
      const std::string options = " --headless --card " + std::string(card) + " --rate " + std::to_string(rate);
      const Outcome o = RunModplay(Quoted(song) + options + " --wav " + Quoted(wav));
      ASSERT_EQ(o.exit, 0) << options << ": " << o.err;
      EXPECT_EQ(o.err, "") << options;
      const double seconds = static_cast<double>(FrameCount(WavFrames(wav))) / 48000;
      EXPECT_NEAR(seconds, 5.82, 5.82 * 0.05) << options;
    }
  }
}

// The options read as the programs' options read.
TEST(Modplay, OptionsReadAsTheProgramsRead) {
  const fs::path song = WriteSong();
  const fs::path wav = Scratch() / "options.wav";
  const Outcome version = RunModplay("--version");
  EXPECT_EQ(version.exit, 0);
  EXPECT_EQ(version.out.rfind("modplay ", 0), 0u) << version.out;

  const Outcome given = RunModplay(Quoted(song) + " --headless --card=SB16 --seconds=1 --wav=" + Quoted(wav));
  EXPECT_EQ(given.exit, 0) << given.err;
  EXPECT_EQ(FrameCount(WavFrames(wav)), 48000u);
  for (const char* bad : {"--rate 22050.5", "--seconds 0", "--wav --info", "--headless=yes", "--loops 1.5"}) {
    const Outcome o = RunModplay(Quoted(song) + " " + bad);
    EXPECT_EQ(o.exit, 2) << bad;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << o.err;  // the reason and where to look
  }
}

class RealModule : public ::testing::TestWithParam<std::string> {};

TEST_P(RealModule, OnePassMatchesInfoAndTheSoundIsNotSilent) {
  if (GetParam().empty()) INTROS_NO_MODULES(INTROS_MODS_DIR);
  const fs::path mod = fs::path(INTROS_MODS_DIR) / GetParam();
  const Outcome info = RunModplay(Quoted(mod) + " --info --json");
  ASSERT_EQ(info.exit, 0) << info.err;
  const double pass = PassSeconds(info.out);
  ASSERT_GT(pass, 1.0) << info.out;

  // Ticks are whole multiples of 4 samples, so a song off 125 BPM drifts a little; the
  // cards of the time constant play 41666.7 frames a second for 41000.
  const fs::path wav = Scratch() / "pass.wav";
  for (const auto& [card, speed] : {std::pair{"sb16", 1.0}, std::pair{"sb1", 1000000.0 / 24 / 41000}}) {
    const Outcome once = RunModplay(Quoted(mod) + " --headless --loops 1 --card " + card + " --wav " + Quoted(wav));
    ASSERT_EQ(once.exit, 0) << once.err;
    const double seconds = static_cast<double>(FrameCount(WavFrames(wav))) / 48000;
    EXPECT_NEAR(seconds * speed, pass, pass * 0.005 + 0.03) << card;
  }

  const Outcome twenty = RunModplay(Quoted(mod) + " --headless --seconds 20 --wav " + Quoted(wav));
  ASSERT_EQ(twenty.exit, 0) << twenty.err;
  const std::vector<int16_t> frames = WavFrames(wav);
  ASSERT_EQ(FrameCount(frames), 20u * 48000);
  double deviation = 0;
  std::set<int16_t> seen;
  for (const int16_t v : frames) {
    deviation += std::abs(static_cast<double>(v));
    seen.insert(v);
  }
  // 3 of 128 on the card's 8-bit scale, as loud as the quietest of the songs.
  EXPECT_GT(deviation / static_cast<double>(frames.size()), 3.0 * 256);
  EXPECT_GT(seen.size(), 64u);
  EXPECT_GT(SidesApart(frames), FrameCount(frames) / 2);  // the default card is a stereo one
}

// Listed when the tests run, so the tests follow the modules that are there.
INSTANTIATE_TEST_SUITE_P(Mods, RealModule, ::testing::ValuesIn(testsupport::RealModuleNames(INTROS_MODS_DIR)),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           return testsupport::ParameterName(p.param);
                         });

}  // namespace
