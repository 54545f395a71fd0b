// Arbitrary text as a song score: the song compiler either says where the score is wrong
// or writes a module, and every module it writes is one the player's loader takes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Compile.h"
#include "music/Module.h"
#include "pc/Machine.h"

namespace {

pc::Machine& FuzzMachine() { return fuzzsupport::FuzzMachine(true); }

void Require(bool condition, const char* promise, const std::string& detail = {}) {
  if (!condition) fuzzsupport::BrokenPromise("fuzz_song_score", promise, detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzMachine();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> module;
  std::string error;
  if (!songc::CompileScore(text, "fuzz.score", songc::Limits{}, module, error)) {
    Require(error.rfind("fuzz.score:", 0) == 0, "an error names the file and line:", error);
    return 0;
  }
  const music::MusicResult loaded = music::LoadModule(module.data(), module.size());
  // A score may ask for more sample memory than a DOS program has; nothing else may fail.
  Require(!loaded.failed || loaded.code == pc::kDosErrorInsufficientMemory,
          "the loader takes the module:", music::ModuleMessage());
  music::FreeModule();
  return 0;
}
