#include "host/Run.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PngDecode.h"
#include "VideoRead.h"
#include "common/TestSupport.h"
#include "host/Picture.h"
#include "pc/Machine.h"
#include "pc/Pc.h"
#include "pc/Runtime.h"

namespace host {
namespace {

namespace fs = std::filesystem;

void WaitRetrace() {
  while (pc::In8(0x3DA) & 0x08) {}
  while (!(pc::In8(0x3DA) & 0x08)) {}
}

void SetMode(uint16_t mode) {
  pc::Regs r;
  r.ax = mode;
  pc::Intr(0x10, r);
}

// Mode 13h, red ramp in the DAC, a marker colour in two corners and the number of the
// frame being drawn in pixel 1, until Escape is the last key event.
int GraphicsMain() {
  SetMode(0x0013);
  pc::Out8(0x3C8, 0);
  for (uint8_t i = 0; i < 64; ++i) {
    pc::Out8(0x3C9, i);
    pc::Out8(0x3C9, 0);
    pc::Out8(0x3C9, 0);
  }
  pc::Out8(0x3C8, 100);
  pc::Out8(0x3C9, 63);
  pc::Out8(0x3C9, 32);
  pc::Out8(0x3C9, 0);
  uint8_t* video = pc::Linear(0xA000, 0);
  uint8_t drawn = 0;
  while (true) {
    video[0] = 100;
    video[320 * 199 + 319] = 100;
    video[1] = drawn++;
    if (pc::In8(0x60) == 0x01) return 7;
    WaitRetrace();
  }
}

// Text mode: shows its word, the card it found and the first key from the buffer.
int TextMain() {
  pc::WriteLn("word=" + pc::ParamStr(1));
  std::string blaster = "none";
  for (const std::string& e : pc::Current().Config().environment) {
    if (e.starts_with("BLASTER=")) blaster = e.substr(8);
  }
  pc::WriteLn("card=" + pc::Current().Config().card + " " + blaster);
  const uint16_t key = pc::ReadKey();
  pc::WriteLn(std::string("key=") + static_cast<char>(key & 0xFF));
  return 0;
}

// Reads one key, tells it and the frame it came at, then waits for another in the buffer.
int KeyThenWaitMain() {
  const uint16_t key = pc::ReadKey();
  pc::WriteLn("key=" + std::to_string(key & 0xFF) + " frame=" + std::to_string(pc::Current().vga.FrameAt(pc::Now())));
  while (!pc::KeyPressed()) WaitRetrace();
  return 0;
}

int OwnFileMain() {
  pc::WriteLn(pc::ParamStr(0));
  return 0;
}

// Looks at the last key event only every eighth frame, as a show busy with its pictures may.
int SlowLookMain() {
  for (uint32_t frame = 0;; ++frame) {
    if (frame % 8 == 0 && pc::In8(0x60) == 0x01) return 7;
    WaitRetrace();
  }
}

int EndlessMain() {
  while (true) WaitRetrace();
}

int FailingMain() { pc::RunError(203, "Runtime error 203"); }

// A device that plays a constant at 8000 Hz once started, rendering up to now.
struct Tone : pc::SoundSource {
  const char* Name() const override { return "tone"; }
  void RenderUpTo(uint64_t now) override {
    if (!stream.Open()) return;
    while (stream.RunStart() + stream.RunLength() * pc::kPitHz / 8000 <= now) stream.Push(1000);
  }
};
Tone tone;
uint64_t toneStart = 0, toneEnd = 0;

// Starts the tone after its second retrace and ends at Escape, noting both times.
int ToneMain() {
  tone = Tone();
  pc::Machine& m = pc::Current();
  m.soundSources.push_back(&tone);
  for (int frame = 0;; ++frame) {
    if (frame == 2) {
      toneStart = m.clock.Now();
      tone.stream.Begin(toneStart, {8000, 1}, 1);
    }
    if (pc::In8(0x60) == 0x01) break;
    WaitRetrace();
  }
  toneEnd = m.clock.Now();
  return 7;
}

// A 500 Hz square wave at 8000 Hz once started.
struct Square : pc::SoundSource {
  const char* Name() const override { return "square"; }
  void RenderUpTo(uint64_t now) override {
    if (!stream.Open()) return;
    while (stream.RunStart() + stream.RunLength() * pc::kPitHz / 8000 <= now) {
      stream.Push((stream.RunLength() / 8) % 2 ? 12000 : -12000);
    }
  }
};
Square square;

void Fill(uint8_t colour) { std::memset(pc::Linear(0xA000, 0), colour, 320 * 200); }

// The refresh at which what is drawn now is first shown.
uint64_t NextRefresh() { return pc::Current().vga.FrameAt(pc::Current().clock.Now()) + 1; }

struct Scenes {
  uint64_t blueFrom, whiteFrom, squareStart, textFrom, redFrom;
} scenes;

// Text mode for three refreshes, then mode 13h: blue for five, white for five with the
// square wave from the moment it is drawn, text mode for four and red until Escape.
int ScenesMain() {
  square = Square();
  pc::Machine& m = pc::Current();
  m.soundSources.push_back(&square);
  for (int i = 0; i < 3; ++i) WaitRetrace();
  SetMode(0x0013);
  Fill(1);
  scenes.blueFrom = NextRefresh();
  for (int i = 0; i < 5; ++i) WaitRetrace();
  Fill(15);
  scenes.whiteFrom = NextRefresh();
  scenes.squareStart = m.clock.Now();
  square.stream.Begin(scenes.squareStart, {8000, 1}, 1);
  for (int i = 0; i < 5; ++i) WaitRetrace();
  SetMode(0x0003);
  scenes.textFrom = NextRefresh();
  for (int i = 0; i < 4; ++i) WaitRetrace();
  SetMode(0x0013);
  Fill(4);
  scenes.redFrom = NextRefresh();
  while (pc::In8(0x60) != 0x01) WaitRetrace();
  return 7;
}

int EndlessGraphicsMain() {
  SetMode(0x0013);
  Fill(2);
  while (true) WaitRetrace();
}

// Says the sound side ran into the producer as often as its word asks.
int UnderrunMain() {
  pc::Current().outputUnderruns = std::stoul(pc::ParamStr(1));
  return 0;
}

struct Captured {
  std::string out, err;
  Console console;
  Captured() {
    console.out = [this](std::string_view s) { out += s; };
    console.err = [this](std::string_view s) { err += s; };
  }
};

int RunWith(std::vector<std::string> args, const Program& program, const Console& console) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return Run(static_cast<int>(args.size()), argv.data(), program, console);
}

using testsupport::ReadBytes;

class RunTest : public ::testing::Test {
protected:
  // Not made yet: some tests give the folder to the host to make.
  void SetUp() override { fs::remove_all(dir_ = testsupport::Scratch()); }
  fs::path dir_;
};

const Program kGraphics{"tiny", "A test program.", 0x01, &GraphicsMain};

TEST_F(RunTest, CapturesShownFramesAndEndsThroughTheEndKey) {
  for (const char* run : {"a", "b"}) {
    Captured c;
    const std::string folder = (dir_ / run).string();
    EXPECT_EQ(RunWith({"tiny", "--headless", "--frames", "5", "--capture", folder, "--capture-every", "2"}, kGraphics,
                      c.console),
              7);
    EXPECT_EQ(c.out, "");  // ended in graphics mode: no text screen
    EXPECT_EQ(c.err, "");
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "a")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names, (std::vector<std::string>{"frame_000002.png", "frame_000004.png"}));

  for (int shown : {2, 4}) {
    SCOPED_TRACE(shown);
    const std::string name = names[static_cast<size_t>(shown / 2 - 1)];
    const std::vector<uint8_t> bytes = ReadBytes(dir_ / "a" / name);
    EXPECT_EQ(bytes, ReadBytes(dir_ / "b" / name));
    const testing::Decoded d = testing::DecodePng(bytes);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.width, 320);
    ASSERT_EQ(d.height, 200);
    const auto pixel = [&](int x, int y) {
      const size_t i = 3 * static_cast<size_t>(320 * y + x);
      return std::vector<int>{d.rgb[i], d.rgb[i + 1], d.rgb[i + 2]};
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{255, 130, 0}));
    EXPECT_EQ(pixel(319, 199), (std::vector<int>{255, 130, 0}));
    // A shown frame holds what was drawn before its retrace began.
    EXPECT_EQ(pixel(1, 0), (std::vector<int>{Expand6(static_cast<uint8_t>(shown - 1)), 0, 0}));
    EXPECT_EQ(pixel(2, 0), (std::vector<int>{0, 0, 0}));
  }
}

TEST_F(RunTest, TextScreenGoesToTheTerminalWithTheProgramsWordsAndKeys) {
  Captured c;
  const Program text{"tiny", "A test program.", 0, &TextMain};
  EXPECT_EQ(RunWith({"tiny", "--headless", "hidden", "--card", "sbpro", "--key", "3:q"}, text, c.console), 0);
  const std::string lines = "word=hidden\ncard=sbpro A220 I7 D1 T4\nkey=q\n";
  // The program's standard output as it came; the screen it left holds only those lines,
  // which are not written again.
  EXPECT_EQ(c.out, lines);
  EXPECT_EQ(c.err, "");
}

TEST_F(RunTest, StatsTellWhenTheFirstPictureCameOnlyWhenOneWasShown) {
  Captured graphics;
  EXPECT_EQ(RunWith({"tiny", "--headless", "--frames", "3", "--stats"}, kGraphics, graphics.console), 7);
  EXPECT_TRUE(graphics.err.starts_with("tiny: 3 frames, ")) << graphics.err;
  const size_t at = graphics.err.find("; the first picture ");
  ASSERT_NE(at, std::string::npos) << graphics.err;
  EXPECT_NE(graphics.err.find(" ms after start\n", at), std::string::npos) << graphics.err;

  Captured text;
  const Program textOnly{"tiny", "A test program.", 0, &TextMain};
  EXPECT_EQ(RunWith({"tiny", "--headless", "--key", "3:q", "--stats"}, textOnly, text.console), 0);
  EXPECT_TRUE(text.err.starts_with("tiny: ")) << text.err;
  EXPECT_EQ(text.err.find("first picture"), std::string::npos) << text.err;
}

// Two end-of-interrupts with nothing in service: what a real controller would not need.
int SpareEoiMain() {
  pc::Out8(0x20, 0x20);
  pc::Out8(0x20, 0x20);
  return 0;
}

TEST_F(RunTest, HardwareNotesAreCountedByStatsAndWrittenToTheirFile) {
  fs::create_directories(dir_);
  const Program program{"tiny", "", 0, &SpareEoiMain};
  const std::string path = (dir_ / "notes.txt").string();
  Captured c;
  EXPECT_EQ(RunWith({"tiny", "--headless", "--frames", "1", "--stats", "--hardware-notes", path}, program, c.console),
            0);
  EXPECT_NE(c.err.find("\ntiny: hardware notes: end-of-interrupt with nothing in service: 2\n"), std::string::npos)
      << c.err;
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    EXPECT_NE(line.find(" s) end-of-interrupt with nothing in service: non-specific, primary controller"),
              std::string::npos)
        << line;
  }

  Captured none;
  EXPECT_EQ(RunWith({"tiny", "--headless", "--frames", "1", "--stats"}, {"tiny", "", 0, &TextMain}, none.console), 0);
  EXPECT_NE(none.err.find("tiny: hardware notes: none\n"), std::string::npos) << none.err;

  Captured bad;
  const std::string nowhere = (dir_ / "no" / "notes.txt").string();
  EXPECT_EQ(RunWith({"tiny", "--headless", "--frames", "1", "--hardware-notes", nowhere}, program, bad.console), 1);
  EXPECT_EQ(bad.err, "tiny: cannot write the hardware notes to " + nowhere + "\n");
}

// Headless, a key read waits for the next scripted press, or returns nothing at once
// when no press is left to come; the end key of --frames is held, so it is in the buffer
// again after a read took it.
TEST_F(RunTest, HeadlessKeyReadWaitsOnlyForAScriptedPress) {
  const Program program{"tiny", "A test program.", 0, &KeyThenWaitMain};
  struct Case {
    std::vector<std::string> options;
    const char* read;
  };
  const Case cases[] = {
      {{"--frames", "3"}, "key=0 frame=0\n"},
      {{"--frames", "30", "--key", "5:q"}, "key=113 frame=5\n"},
      {{"--frames", "3", "--key", "1:+q", "--key", "2:-q"}, "key=113 frame=1\n"},
      {{"--frames", "3", "--key", "0:-q"}, "key=0 frame=0\n"},  // a release is no key
      {{"--frames", "3", "--key", "40:q"}, "key=32 frame=3\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"tiny", "--headless"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Captured out;
    EXPECT_EQ(RunWith(args, program, out.console), 0) << c.read;
    EXPECT_TRUE(out.out.starts_with(c.read)) << out.out;
    EXPECT_EQ(out.err, "") << c.read;
  }
}

TEST_F(RunTest, OwnFileIsArgumentZeroOnlyWhenThatIsAReadableFile) {
  fs::create_directories(dir_);
  const std::string file = (dir_ / "program").string();
  std::ofstream(file) << "x";
  const Program own{"tiny", "", 0, &OwnFileMain};
  struct Case {
    std::string argv0, expected;
  };
  const Case cases[] = {
      {file, file},
      {"tiny", "/proc/self/exe"},  // found through PATH: not a path to open
      {(dir_ / "missing").string(), "/proc/self/exe"},
      {dir_.string(), "/proc/self/exe"},
  };
  for (const Case& c : cases) {
    Captured out;
    EXPECT_EQ(RunWith({c.argv0, "--headless", "--frames", "1"}, own, out.console), 0);
    EXPECT_TRUE(out.out.starts_with(c.expected + "\n")) << c.argv0 << " -> " << out.out;
  }
}

TEST_F(RunTest, HelpVersionAndBadOptions) {
  Captured help;
  EXPECT_EQ(RunWith({"tiny", "--help"}, kGraphics, help.console), 0);
  EXPECT_TRUE(help.out.starts_with("Usage: tiny ")) << help.out;
  EXPECT_NE(help.out.find("A test program."), std::string::npos);

  Captured version;
  EXPECT_EQ(RunWith({"tiny", "--version"}, kGraphics, version.console), 0);
  EXPECT_TRUE(version.out.starts_with("tiny ")) << version.out;
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version.out[5]))) << version.out;

  Captured bad;
  EXPECT_EQ(RunWith({"tiny", "--headless", "--scale", "12"}, kGraphics, bad.console), 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(bad.err.starts_with("tiny: ")) << bad.err;
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1);

  // A capture folder that cannot be made is a bad value too.
  std::ofstream(dir_.string() + "_file") << "x";
  Captured blocked;
  EXPECT_EQ(RunWith({"tiny", "--headless", "--frames", "1", "--capture", dir_.string() + "_file/sub"}, kGraphics,
                    blocked.console),
            2);
  EXPECT_TRUE(blocked.err.starts_with("tiny: cannot make the capture folder")) << blocked.err;
  fs::remove(dir_.string() + "_file");
  // So is one that is there but takes no files (even root cannot write in /proc), found
  // before the show starts rather than at its first captured frame.
  Captured unwritable;
  EXPECT_EQ(RunWith({"tiny", "--headless", "--frames", "1", "--capture", "/proc"}, kGraphics, unwritable.console), 2);
  EXPECT_TRUE(unwritable.err.starts_with("tiny: cannot write in the capture folder /proc: ")) << unwritable.err;
}

std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST_F(RunTest, WavHoldsTheMixForTheVirtualTimeOfTheRunAndIsTheSameEachTime) {
  fs::create_directories(dir_);
  const Program program{"tiny", "", 0x01, &ToneMain};
  std::vector<uint8_t> first;
  for (const char* name : {"a.wav", "b.wav"}) {
    Captured c;
    const std::string path = (dir_ / name).string();
    EXPECT_EQ(RunWith({"tiny", "--headless", "--frames", "30", "--wav", path}, program, c.console), 7);
    EXPECT_EQ(c.err, "");
    const std::vector<uint8_t> b = ReadBytes(path);
    ASSERT_GE(b.size(), 44u);
    // Every frame of the run's virtual time, none more.
    const uint64_t frames = toneEnd * 48000 / pc::kPitHz;
    ASSERT_EQ(b.size(), 44 + 4 * frames);
    EXPECT_EQ(Le32(b, 40), 4 * frames);
    EXPECT_EQ(Le32(b, 4), 36 + 4 * frames);
    // Silence until the frame at or after the tone's start, then 1000 on both sides.
    const uint64_t start = (toneStart * 48000 + pc::kPitHz - 1) / pc::kPitHz;
    ASSERT_GT(start, 0u);
    for (uint64_t k = 0; k < frames; ++k) {
      const int16_t expected = k < start ? 0 : 1000;
      for (size_t side = 0; side < 2; ++side) {
        const size_t at = 44 + 4 * k + 2 * side;
        ASSERT_EQ(static_cast<int16_t>(b[at] | b[at + 1] << 8), expected) << k;
      }
    }
    if (first.empty()) {
      first = b;
    } else {
      EXPECT_EQ(b, first);
    }
  }
}

// Headless, nobody is there to end a show: a run that nothing ends is refused before it
// starts, in one line that names --frames.
TEST_F(RunTest, AHeadlessRunThatNothingEndsIsRefused) {
  const Program escape{"tiny", "", 0x01, &TextMain}, anyKey{"tiny", "", 0, &TextMain};
  const Program prompted{"tiny", "", 0, &TextMain, 1};
  struct Case {
    std::vector<std::string> options;
    const Program* program;
    int code;
  };
  const Case cases[] = {
      {{}, &escape, 2},
      {{"--wav", (dir_ / "x.wav").string()}, &escape, 2},
      {{"--key", "3:q"}, &escape, 2},     // not its end key
      {{"--key", "3:-esc"}, &escape, 2},  // a release presses nothing
      {{}, &anyKey, 2},
      {{"--key", "3:esc"}, &escape, 0},
      {{"--key", "3:q"}, &anyKey, 0},
      {{"--frames", "5"}, &escape, 0},
      // The prompt takes the first press, so only a later one ends the show.
      {{"--key", "3:q"}, &prompted, 2},
      {{"--key", "3:-q", "--key", "4:q"}, &prompted, 2},
      {{"--key", "3:q", "--key", "4:a"}, &prompted, 0},
      {{"--key", "3:q", "--frames", "5"}, &prompted, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"tiny", "--headless"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Captured out;
    EXPECT_EQ(RunWith(args, *c.program, out.console), c.code) << args.size();
    if (c.code == 2) {
      EXPECT_TRUE(out.err.starts_with("tiny: a headless run needs --frames N")) << out.err;
      EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1) << out.err;
      EXPECT_EQ(out.out, "");
      EXPECT_FALSE(fs::exists(dir_ / "x.wav"));
    }
  }
}

TEST_F(RunTest, AFileThatCannotBeMadeIsABadValueToldBeforeTheShow) {
  for (const char* option : {"--wav", "--video"}) {
    Captured c;
    const std::string path = (dir_ / "no" / (std::string("x") + (option[2] == 'w' ? ".wav" : ".mp4"))).string();
    EXPECT_EQ(RunWith({"tiny", "--headless", "--frames", "1", option, path}, {"tiny", "", 0, &TextMain}, c.console), 2);
    EXPECT_EQ(c.err, "tiny: cannot create " + path + ": No such file or directory\n");
    EXPECT_EQ(c.out, "");  // the program never ran
  }
  Captured c;
  EXPECT_EQ(RunWith({"tiny", "--headless", "--video", "x.avi"}, kGraphics, c.console), 2);
  EXPECT_EQ(c.err,
            "tiny: bad value 'x.avi' for --video: the file name must be FILE.mp4 (H.264 and AAC) or FILE.webm (VP9 "
            "and Opus)\n");
}

TEST_F(RunTest, VideoStartsWithTheFirstPictureHoldsItThroughTextModeAndKeepsTheSoundInStep) {
  fs::create_directories(dir_);
  const std::string path = (dir_ / "a.mp4").string();
  Captured c;
  ASSERT_EQ(RunWith({"tiny", "--headless", "--frames", "30", "--video", path, "--video-scale", "1"},
                    {"tiny", "", 0x01, &ScenesMain}, c.console),
            7);
  EXPECT_EQ(c.err, "");
  ASSERT_GT(scenes.blueFrom, 1u);  // text mode came first
  const size_t white = scenes.whiteFrom - scenes.blueFrom, text = scenes.textFrom - scenes.blueFrom,
               red = scenes.redFrom - scenes.blueFrom;
  const testing::VideoRead v = testing::ReadVideo(path, {0, white - 1, white, text, red - 1, red});
  ASSERT_EQ(v.error, "");
  EXPECT_EQ(v.width, 320);
  EXPECT_EQ(v.height, 240);
  ASSERT_GT(v.pictures.size(), red);
  for (size_t i = 0; i < v.pictureNumbers.size(); ++i) EXPECT_EQ(v.pictureNumbers[i], static_cast<int64_t>(i));
  const std::pair<size_t, std::array<double, 3>> expected[] = {
      {0, {0, 0, 170}},        {white - 1, {0, 0, 170}},   {white, {255, 255, 255}},
      {text, {255, 255, 255}}, {red - 1, {255, 255, 255}}, {red, {170, 0, 0}},
  };
  for (const auto& [index, colour] : expected) {
    const std::array<double, 3> m = testing::MeanColour(v.pictures[index]);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(m[k], colour[k], 4) << "picture " << index << " component " << k;
  }
  // The sound begins where it did in the show, counted from the first picture's refresh.
  const auto mixFrame = [](uint64_t clock) { return clock * 48000 / pc::kPitHz; };
  const uint64_t origin = (scenes.blueFrom * 48000 + pc::kRefreshHz - 1) / pc::kRefreshHz;
  const double onset = static_cast<double>(mixFrame(scenes.squareStart) - origin);
  EXPECT_NEAR(static_cast<double>(testing::FirstLoud(v.sound, 0.15f)), onset, 240);
}

TEST_F(RunTest, UnderrunsAreToldInOneLineAtTheEnd) {
  const Program program{"tiny", "", 0, &UnderrunMain};
  struct Case {
    const char* count;
    std::string err;
  };
  const Case cases[] = {
      {"0", ""},
      {"1", "tiny: 1 underrun (the sound output reached the producer's position once)\n"},
      {"3", "tiny: 3 underruns (the sound output reached the producer's position 3 times)\n"},
  };
  for (const Case& k : cases) {
    Captured c;
    EXPECT_EQ(RunWith({"tiny", "--headless", "--frames", "1", k.count}, program, c.console), 0);
    EXPECT_EQ(c.err, k.err);
  }
}

TEST(RunDeathTest, FatalErrorsAndHangsEndTheProcessWithAReason) {
  std::vector<std::string> failing = {"tiny", "--headless", "--frames", "1"};
  EXPECT_EXIT(host::Run(4, Argv(failing).data(), {"tiny", "", 0x01, &FailingMain}), ::testing::ExitedWithCode(203),
              "^tiny: Runtime error 203\n$");
  std::vector<std::string> endless = {"tiny", "--headless", "--frames", "2"};
  EXPECT_EXIT(host::Run(4, Argv(endless).data(), {"tiny", "", 0x01, &EndlessMain}), ::testing::ExitedWithCode(3),
              "^tiny: still running 10 seconds after its end key was pressed; stopped\n$");

  // Once the host has pressed the end key (a close, or --frames), it stays the last key
  // event the program sees: a later key (an Alt let go after Alt+F4) does not hide it.
  std::vector<std::string> late = {"tiny", "--headless", "--frames", "3", "--key", "4:a", "--key", "6:+b"};
  EXPECT_EXIT(std::exit(host::Run(8, Argv(late).data(), {"tiny", "", 0x01, &SlowLookMain})),
              ::testing::ExitedWithCode(7), "");

  // The WAV file of a show that had to be stopped is whole, its header telling its length.
  const std::string wav = (testsupport::Scratch() / "halted.wav").string();
  std::vector<std::string> halted = {"tiny", "--headless", "--frames", "2", "--wav", wav};
  EXPECT_EXIT(host::Run(6, Argv(halted).data(), {"tiny", "", 0x01, &EndlessMain}), ::testing::ExitedWithCode(3), "");
  const std::vector<uint8_t> b = ReadBytes(wav);
  fs::remove(wav);
  ASSERT_GT(b.size(), 44u);
  EXPECT_EQ(Le32(b, 40), b.size() - 44);
  // It stopped at the retrace of frame 702 (2 + 700), a few port reads after it began:
  // every frame of the time up to there is in, the last ones too.
  const uint64_t halt = (702 * pc::kPitHz + pc::kRefreshHz - 1) / pc::kRefreshHz;
  EXPECT_GE(b.size() - 44, 4 * (halt * 48000 / pc::kPitHz));
  EXPECT_LE(b.size() - 44, 4 * ((halt + 50) * 48000 / pc::kPitHz));

  // So is the video file: finished, its pictures from the first to the one it stopped at.
  const std::string video = (testsupport::Scratch() / "halted.mp4").string();
  std::vector<std::string> recorded = {"tiny", "--headless", "--frames", "2", "--video", video, "--video-scale", "1"};
  EXPECT_EXIT(host::Run(8, Argv(recorded).data(), {"tiny", "", 0x01, &EndlessGraphicsMain}),
              ::testing::ExitedWithCode(3), "");
  const testing::VideoRead v = testing::ReadVideo(video, {});
  fs::remove(video);
  EXPECT_EQ(v.error, "");
  EXPECT_EQ(v.videoStreams, 1);
  EXPECT_EQ(v.pictures.size(), 702u);
  EXPECT_GT(v.sound.size(), 2u * 48000 * 99 / 10);
}

}  // namespace
}  // namespace host
