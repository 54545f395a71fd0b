#pragma once
// Running a program as a child process and collecting what it printed and captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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
