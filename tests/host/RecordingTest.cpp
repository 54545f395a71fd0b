// What a recording leaves when the run is stopped by a signal, killed, runs out of disk
// or fails before it had anything to record.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "common/RunProgram.h"
#include "VideoRead.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kRate = 48000;
constexpr double kFrameRate = 70;
// The sound of one shown frame, in bytes, rounded up.
constexpr uint64_t kFrameSoundBytes = 4 * (48000 / 70 + 1);

uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// A program started with its outputs in files, for a test to stop as it likes.
struct Child {
  pid_t pid = -1;
  std::string out, err;

  Child(const std::vector<std::string>& args, const std::string& dir) : out(dir + "/out"), err(dir + "/err") {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
  }

  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  // The wait status; -1 when the program had not ended after a minute (it is then killed).
  int Wait() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid = -1;
    return status;
  }
};

// Waits until `path` is at least `bytes` long; false after two minutes.
bool WaitForSize(const std::string& path, uint64_t bytes) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    if (fs::file_size(path, ec) >= bytes && !ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A WAV file as the host writes it: the seconds its header announces, after checking the
// header against the data; `behind` is how many bytes of data it may leave unannounced.
double WavSeconds(const std::string& path, uint64_t behind) {
  const std::string b = ReadAll(path);
  EXPECT_GE(b.size(), 44u) << path;
  if (b.size() < 44) return 0;
  const uint32_t data = Le32(b, 40);
  EXPECT_EQ(Le32(b, 4), data + 36) << path;
  EXPECT_EQ(data % 4, 0u) << path;
  EXPECT_LE(data, b.size() - 44) << path;
  EXPECT_LE(b.size() - 44 - data, behind) << path;
  return data / 4 / kRate;
}

std::vector<std::string> Recording(const std::string& dir, const std::string& video) {
  std::vector<std::string> args{INTRO_A_PATH, "--headless", "--frames", "1000000", "--stats", "--wav", dir + "/a.wav"};
  if (!video.empty()) args.insert(args.end(), {"--video", dir + "/a" + video, "--video-scale", "1"});
  return args;
}

// A stop signal ends the show as closing the window does: the files whole, the closing
// screen written, and then the process ends by that signal.
TEST(Recording, AStopSignalEndsTheShowWithItsFilesFinished) {
  struct Case {
    int signal;
    const char* video;
  };
  for (const Case& c : {Case{SIGTERM, ".mp4"}, Case{SIGINT, ".webm"}, Case{SIGHUP, ""}}) {
    SCOPED_TRACE(c.signal);
    const std::string dir = Scratch("stop");
    Child child(Recording(dir, c.video), dir);
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(WaitForSize(dir + "/a.wav", 44 + 192000 * 3 / 2));
    kill(child.pid, c.signal);
    const int status = child.Wait();
    ASSERT_NE(status, -1) << "still running a minute after the signal";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    const std::string out = ReadAll(child.out), err = ReadAll(child.err);
    EXPECT_NE(out.find("thanks for watching"), std::string::npos) << out;
    const long shown = ShownFrames(err);
    ASSERT_GT(shown, 100) << err;
    const double heard = WavSeconds(dir + "/a.wav", 0);
    EXPECT_NEAR(heard, static_cast<double>(shown) / kFrameRate, 0.5);
    if (*c.video == '\0') continue;
    const host::testing::VideoRead v = host::testing::ReadVideo(dir + "/a" + c.video, {});
    EXPECT_EQ(v.error, "");
    EXPECT_NEAR(static_cast<double>(v.pictureNumbers.size()) / kFrameRate, heard, 0.5);
    EXPECT_NEAR(static_cast<double>(v.sound.size() / 2) / kRate, heard, 0.5);
  }
}

// Killed, the run leaves what reached the disk: a WAV file whose header announces all
// but the last frame's sound at most, and a video that plays to within a second of it;
// the WebM to within the half seconds its encoders had under way besides.
TEST(Recording, AKilledRunLeavesFilesThatPlayUpToWhereItStopped) {
  struct Case {
    const char* video;
    double behind;  // seconds
  };
  for (const Case& c : {Case{".mp4", 1}, Case{".webm", 1 + 4 * 0.5}}) {
    const char* video = c.video;
    SCOPED_TRACE(video);
    const std::string dir = Scratch("kill");
    Child child(Recording(dir, video), dir);
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(WaitForSize(dir + "/a.wav", 44 + 192000 * 3));
    kill(child.pid, SIGKILL);
    child.Wait();
    const double heard = WavSeconds(dir + "/a.wav", kFrameSoundBytes);
    EXPECT_GE(heard, 3);
    const host::testing::VideoRead v = host::testing::ReadVideo(dir + "/a" + std::string(video), {});
    const double seen = static_cast<double>(v.pictureNumbers.size()) / kFrameRate;
    EXPECT_GT(seen, heard - c.behind) << v.error;
    EXPECT_LE(seen, heard + 0.1);
  }
}

// A file that cannot grow (a full disk; here the process's file size limit) ends the run
// with exit code 1, and the video written so far plays.
TEST(Recording, AFullDiskEndsTheRunAndLeavesAVideoThatPlays) {
  for (const char* video : {".mp4", ".webm"}) {
    SCOPED_TRACE(video);
    const std::string dir = Scratch("full");
    const std::string path = dir + "/a" + video;
    const RunResult r = RunCommand("trap '' XFSZ; ulimit -f 1024; exec " + std::string(INTRO_A_PATH) +
                                   " --headless --frames 1000000 --video " + path);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write " + path), std::string::npos) << r.err;
    EXPECT_LE(fs::file_size(path), 1024u * 1024);
    const host::testing::VideoRead v = host::testing::ReadVideo(path, {});
    EXPECT_GT(v.pictureNumbers.size(), 0u) << v.error;
  }
}

// A run that fails before it made any sound or showed any picture leaves neither file.
TEST(Recording, ARunThatFailsBeforeAnySoundLeavesNoFiles) {
  const std::string dir = Scratch("failed");
  const RunResult r =
      RunCommand(std::string(INTRO_B_PATH) + " --headless --memory 200 --key 1:space --frames 50 --wav " + dir +
                 "/b.wav --video " + dir + "/b.mp4");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(r.out.starts_with("Low Memory")) << r.out;
  EXPECT_FALSE(fs::exists(dir + "/b.wav"));
  EXPECT_FALSE(fs::exists(dir + "/b.mp4"));
}

}  // namespace
