// The programs live in a window, on a virtual X display of their own (Xvfb), steered with
// xdotool as a user would; skipped where either is missing.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quoted;

bool Found(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

// Waits up to `seconds` for `done`, looking every 50 ms.
template <typename Done>
bool WaitFor(double seconds, Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class WindowRun : public ::testing::Test {
protected:
  void SetUp() override {
    if (!Found("Xvfb") || !Found("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    dir_ = Scratch("window_run");
    const fs::path number = dir_ / "display";
    // The server writes its display number once it takes clients.
    const std::string start = "Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>" + Quoted(number) +
                              " >/dev/null 2>&1 & echo $! >" + Quoted(dir_ / "xvfb.pid");
    ASSERT_EQ(std::system(start.c_str()), 0);
    xvfb_ = std::stoi(ReadAll((dir_ / "xvfb.pid").string()));
    ASSERT_TRUE(WaitFor(20, [&] { return ReadAll(number.string()).find('\n') != std::string::npos; }));
    display_ = ":" + ReadAll(number.string()).substr(0, ReadAll(number.string()).find('\n'));
  }
  void TearDown() override {
    if (xvfb_ > 0) kill(xvfb_, SIGTERM);
  }

  // Starts `command` on the display in the background; its exit code lands in "code".
  void Start(const std::string& command) {
    const std::string line = "(DISPLAY=" + display_ + " SDL_AUDIODRIVER=dummy " + command + " >" +
                             Quoted(dir_ / "out") + " 2>" + Quoted(dir_ / "err") + " </dev/null; echo $? >" +
                             Quoted(dir_ / "code") + ") &";
    ASSERT_EQ(std::system(line.c_str()), 0);
  }
  bool Ended() const { return fs::exists(dir_ / "code") && !ReadAll((dir_ / "code").string()).empty(); }
  int Code() const { return std::stoi(ReadAll((dir_ / "code").string())); }
  std::string Out() const { return ReadAll((dir_ / "out").string()); }
  std::string Err() const { return ReadAll((dir_ / "err").string()); }

  // xdotool on the display, with the program's window as %1.
  int Xdotool(const std::string& name, const std::string& action) const {
    return std::system(("DISPLAY=" + display_ + " timeout 20 xdotool search --sync --name '^" + name + "$' " + action +
                        " >/dev/null 2>&1")
                           .c_str());
  }

  std::string display_;
  fs::path dir_;
  int xvfb_ = 0;
};

// After Escape the closing screen stays in the window, already on the terminal too, until
// a key.
TEST_F(WindowRun, TheClosingScreenStaysUntilAKey) {
  Start(INTRO_A_PATH);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Escape held down until the show has ended: intro_a looks at the last key event at its
  // own moments, so on a loaded machine a tap's press and release can both come between
  // two looks. A loaded machine may not have the window taking keys yet: press again.
  bool closing = false;
  for (int tries = 0; tries < 5 && !closing; ++tries) {
    ASSERT_EQ(Xdotool("intro_a", "keydown --window %1 Escape"), 0);
    closing = WaitFor(4, [&] { return Out().find("thanks for watching") != std::string::npos; });
    ASSERT_EQ(Xdotool("intro_a", "keyup --window %1 Escape"), 0);
  }
  ASSERT_TRUE(closing) << Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(Ended()) << "the window did not wait for a key";
  ASSERT_EQ(Xdotool("intro_a", "key --window %1 space"), 0);
  ASSERT_TRUE(WaitFor(10, [&] { return Ended(); }));
  EXPECT_EQ(Code(), 0) << Err();
}

// A run that --frames ends goes on to its end without waiting.
TEST_F(WindowRun, ARunThatFramesEndsDoesNotWait) {
  Start(std::string(INTRO_A_PATH) + " --frames 60");
  ASSERT_TRUE(WaitFor(30, [&] { return Ended(); })) << "still waiting";
  EXPECT_EQ(Code(), 0) << Err();
  EXPECT_NE(Out().find("thanks for watching"), std::string::npos);
}

// Destroyed from outside, with no window manager to ask it first, the window ends the show
// as closing it does; in text mode, at the prompt, too.
TEST_F(WindowRun, AWindowDestroyedFromOutsideEndsTheShow) {
  for (const std::string program : {INTRO_A_PATH, INTRO_B_PATH}) {
    SCOPED_TRACE(program);
    fs::remove(dir_ / "code");
    const std::string name = fs::path(program).filename().string();
    Start(program);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(Xdotool(name, "windowclose %1"), 0);
    ASSERT_TRUE(WaitFor(20, [&] { return Ended(); }));
    EXPECT_EQ(Code(), 0) << Err();
    EXPECT_EQ(Err().find("X Error"), std::string::npos) << Err();
    // The way out was taken: the closing screen is on the terminal.
    EXPECT_NE(Out().find(name == "intro_a" ? "thanks for watching" : "Graphics Card"), std::string::npos) << Out();
  }
}

// After a fullscreen toggle SDL looks the window's parents up on its own, and those lookups
// fail once the window is destroyed: the show still ends as closing it does.
TEST_F(WindowRun, AWindowDestroyedAfterAFullscreenToggleEndsTheShow) {
  Start(INTRO_A_PATH);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_EQ(Xdotool("intro_a", "key --window %1 F11"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(Xdotool("intro_a", "windowclose %1"), 0);
  ASSERT_TRUE(WaitFor(20, [&] { return Ended(); }));
  EXPECT_EQ(Code(), 0) << Err();
  EXPECT_EQ(Err().find("X Error"), std::string::npos) << Err();
  EXPECT_NE(Out().find("thanks for watching"), std::string::npos) << Out();
}

}  // namespace
