// modplay on a terminal of its own (a pseudo-terminal): the display, the keys, and the
// terminal given back as it was on every way out.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../common/TestSupport.h"
#include "../common/SyntheticModule.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Scratch;

// The end of the display's last line, the keys.
const std::string kLastLine = "q quit";

// Far more than any step of a test needs, even on a loaded machine: only a player that
// does not react at all runs into it.
constexpr auto kPatience = std::chrono::seconds(60);

// Two positions; channel 1 (left) holds a constant, channel 2 (right) a looped ramp.
fs::path WriteSong(const fs::path& dir, const std::string& title) {
  testmod::Module m(4, 2);
  m.title = title;
  m.order = {0, 1};
  m.samples[0] = testmod::Constant(50, 64, 64);
  for (int i = 0; i < 100; ++i) m.samples[1].data.push_back(static_cast<int8_t>(i * 2 - 100));
  m.samples[1].repeatWords = 50;
  m.Cell(0, 0, 0, 428, 1);
  m.Cell(0, 0, 1, 214, 2);
  m.Cell(1, 0, 0, 428, 1);
  m.Cell(1, 0, 1, 214, 2);
  const fs::path p = dir / (title + ".mod");
  const std::vector<uint8_t> bytes = m.Bytes();
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// modplay with a pseudo-terminal as its standard input, output and error, and as its
// controlling terminal, so that Ctrl+C there sends it SIGINT.
class TerminalRun {
public:
  TerminalRun(const std::vector<std::string>& arguments, int columns, const std::vector<std::string>& environment) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    tcgetattr(slave_, &before_);
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      login_tty(slave_);
      unsetenv("NO_COLOR");
      setenv("TERM", "xterm", 1);
      // SDL's disk driver stands for a sound card that takes the frames at their pace.
      setenv("SDL_AUDIODRIVER", "disk", 1);
      setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
      for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv{const_cast<char*>(MODPLAY_PATH)};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(MODPLAY_PATH, argv.data());
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  const std::string& Output() const { return output_; }
  // What the last whole drawing of the display shows, from its first line to its last.
  std::string Screen(const std::string& firstLine) const {
    const size_t end = output_.rfind(kLastLine);
    if (end == std::string::npos) return "";
    const size_t at = output_.rfind(firstLine, end);
    return at == std::string::npos ? "" : output_.substr(at, end - at);
  }

  void Send(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads what the player writes until `done` holds of it or the player ends.
  bool WaitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      if (ended_ || !Read(50)) return done();
    }
    return false;
  }
  bool WaitForText(const std::string& text) {
    return WaitFor([&] { return output_.find(text, seen_) != std::string::npos; });
  }
  // Looks only at what comes from now on.
  void Mark() { seen_ = output_.size(); }

  // Waits for the end; the wait status.
  int Wait() {
    WaitFor([&] { return ended_; });
    return status_;
  }
  bool Ended() const { return ended_; }
  bool TerminalAsBefore() const {
    termios after{};
    tcgetattr(slave_, &after);
    return SameSettings(before_, after);
  }
  bool TerminalChanged() const {
    termios now{};
    tcgetattr(slave_, &now);
    return !SameSettings(before_, now);
  }

private:
  // False once the process has ended.
  bool Read(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) > 0 && (p.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) output_.append(buffer, static_cast<size_t>(n));
    }
    if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) {
      ended_ = true;
      // What it wrote last.
      while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        output_.append(buffer, static_cast<size_t>(n));
      }
    }
    return !ended_;
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::string output_;
  size_t seen_ = 0;
  bool ended_ = false;
  int status_ = 0;
};

// The song time the last drawing shows, in tenths of a second; -1 before any.
int ShownTenths(const std::string& screen) {
  const size_t at = screen.rfind("time ");
  int minutes = 0, seconds = 0, tenths = 0;
  if (at == std::string::npos || std::sscanf(screen.c_str() + at, "time %d:%d.%d", &minutes, &seconds, &tenths) != 3) {
    return -1;
  }
  return (minutes * 60 + seconds) * 10 + tenths;
}

// Whether the text moves the cursor up: ESC [ digits A.
bool CursorUp(const std::string& text) {
  for (size_t at = text.find("\x1b["); at != std::string::npos; at = text.find("\x1b[", at + 1)) {
    size_t i = at + 2;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i > at + 2 && i < text.size() && text[i] == 'A') return true;
  }
  return false;
}

std::vector<int16_t> WavFrames(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  const std::string b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0) return {};
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
  };
  EXPECT_EQ(u32(40), b.size() - 44);  // the header tells what the file holds
  std::vector<int16_t> frames((b.size() - 44) / 2);
  std::memcpy(frames.data(), b.data() + 44, frames.size() * 2);
  return frames;
}

// The loudest sample of one side over `count` frames from `from`.
int Peak(const std::vector<int16_t>& frames, size_t from, size_t count, int side) {
  int peak = 0;
  for (size_t f = from; f < from + count && 2 * f + 1 < frames.size(); ++f) {
    peak = std::max(peak, std::abs(static_cast<int>(frames[2 * f + static_cast<size_t>(side)])));
  }
  return peak;
}

const std::string kTitle = "\"Steered\"";

TEST(ModplayTerminal, KeysSteerThePlayerAndTheDisplayFollows) {
  const fs::path dir = Scratch();
  const fs::path wav = dir / "heard.wav";
  TerminalRun run({WriteSong(dir, "Steered").string(), "--seconds", "600", "--wav", wav.string()}, 80, {});
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForText("q quit")) << run.Output();
  EXPECT_TRUE(run.TerminalChanged());  // keys one at a time, without echo
  std::string screen = run.Screen(kTitle);
  EXPECT_NE(screen.find("M.K., 4 channels, on Sound Blaster Pro (Stereo) at 220h"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("muted"), std::string::npos);

  // A second of sound, then channel 1 muted: marked on the display, silent in what is
  // heard from then on.
  ASSERT_TRUE(run.WaitFor([&] { return ShownTenths(run.Screen(kTitle)) >= 10; }));
  run.Send("1");
  ASSERT_TRUE(run.WaitFor([&] { return run.Screen(kTitle).find("muted") != std::string::npos; })) << run.Output();
  const int mutedAt = ShownTenths(run.Screen(kTitle));
  ASSERT_TRUE(run.WaitFor([&] { return ShownTenths(run.Screen(kTitle)) >= mutedAt + 10; }));

  run.Send("-");
  ASSERT_TRUE(run.WaitFor([&] { return run.Screen(kTitle).find("60/63") != std::string::npos; }));
  run.Send("h");
  ASSERT_TRUE(run.WaitFor([&] { return run.Screen(kTitle).find("pattern held") != std::string::npos; }));
  run.Send("h");
  ASSERT_TRUE(run.WaitFor([&] { return run.Screen(kTitle).find("pattern held") == std::string::npos; }));
  run.Send(" ");
  ASSERT_TRUE(run.WaitFor([&] { return run.Screen(kTitle).find("paused") != std::string::npos; }));
  // Paused, the song stands still.
  const int pausedAt = ShownTenths(run.Screen(kTitle));
  run.Mark();
  ASSERT_TRUE(run.WaitForText("\x1b[1m"));  // drawn again at least once
  EXPECT_EQ(ShownTenths(run.Screen(kTitle)), pausedAt);
  run.Send(" ");
  ASSERT_TRUE(run.WaitFor([&] { return run.Screen(kTitle).find("paused") == std::string::npos; }));
  run.Send("\x1b[C");
  ASSERT_TRUE(run.WaitFor([&] { return run.Screen(kTitle).find("position   1 (of 2)") != std::string::npos; }))
      << run.Screen(kTitle);
  run.Send("q");
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << run.Output();
  EXPECT_TRUE(run.TerminalAsBefore());
  EXPECT_NE(run.Output().find(" played, stopped  \"Steered\"  "), std::string::npos) << run.Output();

  const std::vector<int16_t> frames = WavFrames(wav);
  ASSERT_GT(frames.size() / 2, 96000u) << "more than the second of sound after the mute";
  const size_t last = frames.size() / 2 - 24000;
  EXPECT_GT(Peak(frames, 4800, 24000, 0), 2000);  // the constant on the left, before the mute
  EXPECT_LT(Peak(frames, last, 24000, 0), 256);   // and none at the end
  EXPECT_GT(Peak(frames, last, 24000, 1), 2000);  // while the ramp on the right plays on
}

// Ctrl+C and SIGTERM end it at once (a song of ten minutes is left), by that signal, with
// the terminal as it was and the WAV file whole.
TEST(ModplayTerminal, SignalsStopItAtOnceWithTheTerminalGivenBack) {
  const fs::path dir = Scratch();
  const fs::path song = WriteSong(dir, "Steered");
  struct Case {
    const char* what;
    int signal;
  } cases[] = {{"Ctrl+C", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const Case& c : cases) {
    const fs::path wav = dir / (std::string(c.what) + ".wav");
    TerminalRun run({song.string(), "--seconds", "600", "--wav", wav.string()}, 80, {});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForText("q quit")) << c.what;
    ASSERT_TRUE(run.TerminalChanged()) << c.what;
    if (c.signal == SIGINT) {
      run.Send("\x03");
    } else {
      kill(run.Pid(), c.signal);
    }
    const int status = run.Wait();
    ASSERT_TRUE(run.Ended()) << c.what << " did not stop it";
    ASSERT_TRUE(WIFSIGNALED(status)) << c.what << ": " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal) << c.what;
    EXPECT_TRUE(run.TerminalAsBefore()) << c.what;
    EXPECT_GT(WavFrames(wav).size(), 0u) << c.what;
  }
}

TEST(ModplayTerminal, NarrowTerminalsGetOneLineAndNoColourMeansNone) {
  const fs::path dir = Scratch();
  const fs::path song = WriteSong(dir, "Steered");
  struct Case {
    int columns;
    const char* environment;
    bool full;
    bool colour;
  } cases[] = {
      {80, "", true, true}, {80, "NO_COLOR=1", true, false}, {40, "", false, false}, {80, "TERM=dumb", false, false}};
  for (const Case& c : cases) {
    std::vector<std::string> environment;
    if (*c.environment != '\0') environment.push_back(c.environment);
    TerminalRun run({song.string(), "--seconds", "600"}, c.columns, environment);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForText(c.full ? "q quit" : "time 0:01")) << c.columns << " " << c.environment << "\n"
                                                                  << run.Output();
    run.Send("q");
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string& out = run.Output();
    EXPECT_EQ(out.find("\x1b[3") != std::string::npos, c.colour) << c.columns << " " << c.environment;
    // The one line is redrawn by going back to its start: no cursor movement up.
    EXPECT_EQ(CursorUp(out), c.full) << c.columns << " " << c.environment;
    if (!c.full) {
      // No line of the output wider than the terminal.
      size_t start = 0;
      for (size_t i = 0; i <= out.size(); ++i) {
        if (i == out.size() || out[i] == '\r' || out[i] == '\n') {
          std::string line = out.substr(start, i - start);
          if (const size_t k = line.find("\x1b[K"); k != std::string::npos) line.erase(k);
          EXPECT_LT(line.size(), static_cast<size_t>(c.columns)) << line;
          start = i + 1;
        }
      }
    }
    EXPECT_TRUE(run.TerminalAsBefore());
  }
}

TEST(ModplayTerminal, NPlaysTheNextFileAndABadOneIsToldAndPassedOver) {
  const fs::path dir = Scratch();
  const fs::path bad = dir / "bad.mod";
  std::ofstream(bad) << "not a module";
  TerminalRun run(
      {WriteSong(dir, "First").string(), bad.string(), WriteSong(dir, "Second").string(), "--seconds", "600"}, 80, {});
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForText("(1 of 3)")) << run.Output();
  run.Send("n");
  ASSERT_TRUE(run.WaitForText("(3 of 3)")) << run.Output();
  EXPECT_NE(run.Output().find("modplay: " + bad.string() + ": "), std::string::npos) << run.Output();
  run.Send("n");
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // one of them could not be played
  EXPECT_TRUE(run.TerminalAsBefore());
}

}  // namespace
