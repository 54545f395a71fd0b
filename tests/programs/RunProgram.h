#pragma once
// Running a program as a child process and collecting what it printed and captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline RunResult RunCommand(const std::string& command, const std::string& scratch) {
  const std::string out = scratch + ".out", err = scratch + ".err";
  const int status = std::system((command + " >" + out + " 2>" + err + " </dev/null").c_str());
  RunResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

// One folder per test process and name, so that runs side by side do not share it; the
// environment below takes them all away when the process's tests are done.
inline std::string ScratchPrefix() { return "run_" + std::to_string(getpid()) + "_"; }

inline std::string Scratch(const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / (ScratchPrefix() + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

class ScratchCleanup : public ::testing::Environment {
public:
  void TearDown() override {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(::testing::TempDir(), ec)) {
      if (e.path().filename().string().rfind(ScratchPrefix(), 0) == 0) fs::remove_all(e.path(), ec);
    }
  }
};
inline const auto* const scratchCleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

// The PNG files of a capture folder, by name.
inline std::vector<std::string> Pngs(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".png") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `command` headless for 120 frames with these key events and tells how many frames
// were shown before it ended.
inline size_t FramesShownWithKeys(const std::string& program, const std::string& keys, const std::string& dir,
                                  RunResult& r) {
  r = RunCommand(program + " --headless --frames 120 " + keys + " --capture " + dir + " --capture-every 1", dir + "/log");
  return Pngs(dir).size();
}

// The shows that end on Escape: only its press, seen as the last key event at a frame's
// test, ends them early.
inline void ExpectOnlyEscapeEndsTheShow(const std::string& program) {
  struct Case {
    const char* keys;
    bool endsEarly;
  };
  const Case cases[] = {
      {"--key 20:+esc", true},
      {"--key 20:space --key 25:a --key 30:enter", false},
      // A tap that is released before the next test is never seen.
      {"--key 20:+esc --key 20:-esc", false},
      // Escape followed by another key: the last event is not Escape's press.
      {"--key 20:+esc --key 20:+a", false},
  };
  for (const Case& c : cases) {
    RunResult r;
    const size_t shown = FramesShownWithKeys(program, c.keys, Scratch("keys"), r);
    ASSERT_EQ(r.exitCode, 0) << c.keys << ": " << r.err;
    if (c.endsEarly) {
      EXPECT_LT(shown, 30u) << c.keys;
    } else {
      EXPECT_GE(shown, 120u) << c.keys;
    }
  }
}

// Where the text section of a program whose block holds only text starts in its file: the
// block ends the file, a count byte and then each line of `linesFile` with its terminator.
inline size_t TextSectionOffset(const std::string& exe, const std::string& linesFile) {
  std::istringstream lines(ReadAll(linesFile));
  size_t textBytes = 1;
  for (std::string l; std::getline(lines, l);) textBytes += l.size() + 1;
  EXPECT_LT(textBytes, exe.size());
  return exe.size() - std::min(textBytes, exe.size());
}

// Writes `bytes` as an executable copy of a program at `path` and runs it with `options`.
inline RunResult RunCopy(const std::string& bytes, const std::string& path, const std::string& options) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return RunCommand(path + " " + options, path + ".log");
}

// A fatal error of the run time: a non-zero code, one line on standard error naming the
// file and the fault, and nothing on standard output before it.
inline void ExpectRunError(const RunResult& r, const std::string& file, const std::string& fault) {
  EXPECT_NE(r.exitCode, 0) << file;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(fault), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "") << file;
}

// 16-bit stereo frames of a WAV file as the host writes it: a 44-byte header, then data.
inline std::vector<int16_t> WavSamples(const std::string& path) {
  const std::string bytes = ReadAll(path);
  std::vector<int16_t> samples;
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0) return samples;
  samples.resize((bytes.size() - 44) / 2);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}
