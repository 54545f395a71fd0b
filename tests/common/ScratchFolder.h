#pragma once
// Scratch folders for tests that run the programs as commands. Each is named after the
// test process as well, so that processes side by side (also those of other checkouts
// sharing the temporary folder) never write into each other's files, and they go when the
// process's tests are done: they can hold minutes of sound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testscratch {

inline std::string ProcessPrefix(const std::string& prefix) { return prefix + "_" + std::to_string(getpid()) + "_"; }

// PREFIX_PID_NAME in the temporary folder, made if it is not there; emptied first when
// `empty` is set.
inline std::filesystem::path Folder(const std::string& prefix, const std::string& name, bool empty = false) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / (ProcessPrefix(prefix) + name);
  if (empty) std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Takes away this process's folders of one prefix at the end; a test file registers it
// once with ::testing::AddGlobalTestEnvironment.
class Cleanup : public ::testing::Environment {
public:
  explicit Cleanup(std::string prefix) : prefix_(ProcessPrefix(prefix)) {}
  void TearDown() override {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(::testing::TempDir(), ec)) {
      if (entry.path().filename().string().starts_with(prefix_)) std::filesystem::remove_all(entry.path(), ec);
    }
  }

private:
  std::string prefix_;
};

}  // namespace testscratch
