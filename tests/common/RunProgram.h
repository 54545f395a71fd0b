#pragma once
// Running a program as a child process and judging what it printed and captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestSupport.h"

using testsupport::RunCommand;
using testsupport::RunResult;

inline std::string ReadAll(const std::string& path) { return testsupport::ReadFile(path); }

// The running test's folder of this name, empty.
inline std::string Scratch(const std::string& name) { return testsupport::EmptyScratch(name).string(); }

// The PNG files of a capture folder, by name.
inline std::vector<std::string> Pngs(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".png") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The number of frames the host says it showed ("N frames, ..." with --stats), or -1.
inline long ShownFrames(const std::string& err) {
  const size_t at = err.find(" frames, ");
  if (at == std::string::npos || at == 0) return -1;
  const size_t start = err.find_last_not_of("0123456789", at - 1);
  return std::strtol(err.c_str() + (start == std::string::npos ? 0 : start + 1), nullptr, 10);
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
    const RunResult r = RunCommand(program + " --headless --frames 120 --stats " + c.keys);
    ASSERT_EQ(r.exitCode, 0) << c.keys << ": " << r.err;
    const long shown = ShownFrames(r.err);
    ASSERT_GT(shown, 0) << r.err;
    if (c.endsEarly) {
      EXPECT_LT(shown, 30) << c.keys;
    } else {
      EXPECT_GE(shown, 120) << c.keys;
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
  testsupport::WriteFile(path, bytes);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return RunCommand(path + " " + options);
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
