#include "host/Run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PngDecode.h"
#include "host/Picture.h"
#include "pc/Machine.h"
#include "pc/Pc.h"
#include "pc/Runtime.h"

namespace host {
namespace {

namespace fs = std::filesystem;

void WaitRetrace() {
  while (pc::In8(0x3DA) & 0x08) {
  }
  while (!(pc::In8(0x3DA) & 0x08)) {
  }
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

int OwnFileMain() {
  pc::WriteLn(pc::ParamStr(0));
  return 0;
}

int EndlessMain() {
  while (true) WaitRetrace();
}

int FailingMain() { pc::RunError(203, "Runtime error 203"); }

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

std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class RunTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("host_run_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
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
    const std::vector<uint8_t> bytes = ReadFile(dir_ / "a" / name);
    EXPECT_EQ(bytes, ReadFile(dir_ / "b" / name));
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
  // First the program's standard output as it came, then the screen it left, down to the
  // cursor's row.
  EXPECT_EQ(c.out, lines + lines + "\n");
  EXPECT_EQ(c.err, "");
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
    EXPECT_EQ(RunWith({c.argv0, "--headless"}, own, out.console), 0);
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
  EXPECT_EQ(RunWith({"tiny", "--headless", "--capture", dir_.string() + "_file/sub"}, kGraphics, blocked.console), 2);
  EXPECT_TRUE(blocked.err.starts_with("tiny: cannot make the capture folder")) << blocked.err;
  fs::remove(dir_.string() + "_file");
}

std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

TEST(RunDeathTest, FatalErrorsAndHangsEndTheProcessWithAReason) {
  std::vector<std::string> failing = {"tiny", "--headless"};
  EXPECT_EXIT(host::Run(2, Argv(failing).data(), {"tiny", "", 0x01, &FailingMain}), ::testing::ExitedWithCode(203),
              "^tiny: Runtime error 203\n$");
  std::vector<std::string> endless = {"tiny", "--headless", "--frames", "2"};
  EXPECT_EXIT(host::Run(4, Argv(endless).data(), {"tiny", "", 0x01, &EndlessMain}), ::testing::ExitedWithCode(3),
              "^tiny: still running 10 seconds after its end key was pressed; stopped\n$");
}

}  // namespace
}  // namespace host
