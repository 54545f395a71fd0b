#pragma once
// What the test programs share: scratch folders of their own process, whole-file reads and
// writes, running a program and collecting what it printed, song modules built byte by
// byte, and the collection of real song modules.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// --- Files ---

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
  const std::string s = ReadFile(path);
  return {s.begin(), s.end()};
}

inline void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// --- Scratch folders ---

// Everything a test program writes goes below one folder named after its process, so that
// runs side by side (two checkouts, ctest's parallel jobs) never share a file.
inline const fs::path& ScratchRoot() {
  static const fs::path root = fs::path(::testing::TempDir()) / ("intros_tests_" + std::to_string(getpid()));
  return root;
}

inline fs::path TestFolder(const ::testing::TestInfo& info) {
  std::string test = std::string(info.test_suite_name()) + "." + info.name();
  std::replace(test.begin(), test.end(), '/', '_');
  return ScratchRoot() / test;
}

// Each test starts without a folder and leaves none behind (WAV files are large), also when
// the tests run again in the same process (--gtest_repeat); the process's folder goes at
// the end.
class ScratchFolders : public ::testing::EmptyTestEventListener {
public:
  void OnTestStart(const ::testing::TestInfo& info) override { Remove(TestFolder(info)); }
  void OnTestEnd(const ::testing::TestInfo& info) override { Remove(TestFolder(info)); }
  void OnTestProgramEnd(const ::testing::UnitTest&) override { Remove(ScratchRoot()); }

private:
  static void Remove(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
  }
};
inline const bool kScratchFolders = (::testing::UnitTest::GetInstance()->listeners().Append(new ScratchFolders), true);

// The running test's own folder (and `name` inside it), made if it is not there yet.
inline fs::path Scratch(const std::string& name = {}) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = info ? TestFolder(*info) : ScratchRoot() / "outside_a_test";
  if (!name.empty()) dir /= name;
  fs::create_directories(dir);
  return dir;
}

// As Scratch, emptied first.
inline fs::path EmptyScratch(const std::string& name) {
  const fs::path dir = Scratch(name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// --- Processes ---

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

// A path or word as one shell word.
inline std::string Quoted(const fs::path& p) {
  std::string q = "'";
  for (char c : p.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell command line with no input and collects its exit code and both outputs,
// which pass through `outputs`.out and .err (by default files of the process's own).
inline RunResult RunCommand(const std::string& command, const fs::path& outputs = {}) {
  static int serial = 0;
  fs::create_directories(ScratchRoot());
  const fs::path base = outputs.empty() ? ScratchRoot() / ("run_" + std::to_string(serial++)) : outputs;
  const fs::path out = base.string() + ".out", err = base.string() + ".err";
  const int status = std::system((command + " >" + Quoted(out) + " 2>" + Quoted(err) + " </dev/null").c_str());
  RunResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  std::error_code ec;
  fs::remove(out, ec);
  fs::remove(err, ec);
  return r;
}

// --- Song modules ---

using RawCell = std::array<uint8_t, 4>;

// A cell as a module stores it.
inline RawCell Cell(uint16_t period, uint8_t sample = 0, uint8_t effect = 0, uint8_t parameter = 0) {
  return {static_cast<uint8_t>((sample & 0xF0) | (period >> 8 & 0x0F)), static_cast<uint8_t>(period),
          static_cast<uint8_t>((sample & 0x0F) << 4 | (effect & 0x0F)), parameter};
}

struct ModuleSample {
  std::string name;
  std::vector<uint8_t> data;  // the header gives its length as data.size() / 2 words
  uint8_t volume = 64;
  uint8_t finetune = 0;
  uint16_t repeatOffset = 0;  // words
  uint16_t repeatWords = 0;
};

// A module as the file lays it out; whatever is not named is zero.
struct ModuleImage {
  std::string title = "synthetic song";
  std::string signature = "M.K.";  // anything unknown gives the 15-sample layout, which has none
  int channels = 4;
  std::vector<ModuleSample> samples;  // the first ones; the rest are empty
  std::vector<uint8_t> order = {0};
  int songLength = -1;  // -1: the size of the order
  uint8_t restart = 0x7F;
  std::vector<uint8_t> orderTail;  // entries behind the song length
  int patterns = -1;               // -1: as many as the 128 order entries name
  struct Placed {
    int pattern, row, channel;
    RawCell cell;
  };
  std::vector<Placed> cells;
  size_t cutBytes = 0;  // left off the end of the file
};

inline bool KnownSignature(const std::string& s) {
  for (const char* k : {"M.K.", "M!K!", "FLT4", "4CHN", "6CHN", "FLT8", "OCTA", "8CHN"})
    if (s == k) return true;
  return false;
}

inline std::vector<uint8_t> BuildModule(const ModuleImage& mod) {
  const bool known = KnownSignature(mod.signature);
  const size_t sampleCount = known ? 31 : 15;
  std::vector<uint8_t> m(20, 0);
  std::copy_n(mod.title.begin(), std::min<size_t>(mod.title.size(), 20), m.begin());
  for (size_t i = 0; i < sampleCount; ++i) {
    const ModuleSample s = i < mod.samples.size() ? mod.samples[i] : ModuleSample{{}, {}, 0, 0, 0, 0};
    std::array<uint8_t, 30> h{};
    std::copy_n(s.name.begin(), std::min<size_t>(s.name.size(), 22), h.begin());
    const size_t words = s.data.size() / 2;
    h[22] = static_cast<uint8_t>(words >> 8);
    h[23] = static_cast<uint8_t>(words);
    h[24] = s.finetune;
    h[25] = s.volume;
    h[26] = static_cast<uint8_t>(s.repeatOffset >> 8);
    h[27] = static_cast<uint8_t>(s.repeatOffset);
    h[28] = static_cast<uint8_t>(s.repeatWords >> 8);
    h[29] = static_cast<uint8_t>(s.repeatWords);
    m.insert(m.end(), h.begin(), h.end());
  }
  m.push_back(static_cast<uint8_t>(mod.songLength < 0 ? mod.order.size() : static_cast<size_t>(mod.songLength)));
  m.push_back(mod.restart);
  std::vector<uint8_t> order(128, 0);
  std::copy(mod.order.begin(), mod.order.end(), order.begin());
  std::copy(mod.orderTail.begin(), mod.orderTail.end(), order.begin() + static_cast<std::ptrdiff_t>(mod.order.size()));
  m.insert(m.end(), order.begin(), order.end());
  if (known) m.insert(m.end(), mod.signature.begin(), mod.signature.end());
  int patterns = mod.patterns;
  if (patterns < 0) {
    for (uint8_t p : order) patterns = std::max(patterns, p + 1);
  }
  const size_t patternStart = m.size();
  const size_t rowBytes = static_cast<size_t>(mod.channels) * 4;
  m.resize(patternStart + static_cast<size_t>(patterns) * 64 * rowBytes, 0);
  for (const auto& c : mod.cells) {
    const size_t at = patternStart + (static_cast<size_t>(c.pattern) * 64 + static_cast<size_t>(c.row)) * rowBytes +
                      static_cast<size_t>(c.channel) * 4;
    std::copy(c.cell.begin(), c.cell.end(), m.begin() + static_cast<std::ptrdiff_t>(at));
  }
  for (size_t i = 0; i < mod.samples.size() && i < sampleCount; ++i) {
    const std::vector<uint8_t>& d = mod.samples[i].data;
    m.insert(m.end(), d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2 * 2));
  }
  m.resize(m.size() - std::min(mod.cutBytes, m.size()));
  return m;
}

// --- The collection of real song modules ---

// The modules (*.mod in any case) of the folder, sorted by name; none when it is absent.
inline std::vector<fs::path> RealModules(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".mod") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The names of the modules as test parameters, or one empty name that stands for "none".
inline std::vector<std::string> RealModuleNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::path& p : RealModules(dir)) names.push_back(p.filename().string());
  if (names.empty()) names.emplace_back();
  return names;
}

inline std::string ParameterName(const std::string& moduleName) {
  std::string n = moduleName.empty() ? "absent" : moduleName;
  for (char& c : n) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
}

// Missing modules fail a test unless INTROS_ALLOW_NO_MODS=1 says that a run without them
// is meant; then the test is skipped, and ./test.sh counts it.
inline bool MissingModulesAllowed() {
  const char* allow = std::getenv("INTROS_ALLOW_NO_MODS");
  return allow && std::string(allow) == "1";
}

inline std::string MissingModulesMessage(const fs::path& dir) {
  return "no song modules (*.mod) in " + dir.string() +
         ": put them there, configure with -DINTROS_MODS_DIR=<folder>, or set INTROS_ALLOW_NO_MODS=1 to skip "
         "the tests that play them";
}

}  // namespace testsupport

// In a test that plays the real modules, for the case that there are none.
#define INTROS_NO_MODULES(dir)                                                                             \
  do {                                                                                                     \
    if (::testsupport::MissingModulesAllowed()) GTEST_SKIP() << ::testsupport::MissingModulesMessage(dir); \
    FAIL() << ::testsupport::MissingModulesMessage(dir);                                                   \
  } while (false)
