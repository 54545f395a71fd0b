// songc SCORE MODULE [--max-patterns N] [--max-sample-words N]: compiles a song score
// into a module file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Compile.h"

namespace {

// Returns the exit status for a bad command line, 2, distinct from the 1 used when reading,
// compiling or writing fails.
int Usage() {
  std::fprintf(stderr, "usage: songc SCORE MODULE [--max-patterns N] [--max-sample-words N]\n");
  return 2;
}

// Accepts a decimal number only if it fills the whole argument, so "16x" and "" fail. strtol
// saturates on overflow, which the range check then rejects. value is untouched on failure, so the
// default limit survives.
bool Number(const char* text, int lo, int hi, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || v < lo || v > hi) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  songc::Limits limits;
  const char* input = nullptr;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--max-patterns") == 0 && i + 1 < argc) {
      if (!Number(argv[++i], 1, 128, limits.maxPatterns)) return Usage();
    } else if (std::strcmp(argv[i], "--max-sample-words") == 0 && i + 1 < argc) {
      if (!Number(argv[++i], 1, 31413, limits.maxSampleWords)) return Usage();
    } else if (argv[i][0] == '-') {
      return Usage();
    } else if (!input) {
      input = argv[i];
    } else if (!output) {
      output = argv[i];
    } else {
      return Usage();
    }
  }
  if (!input || !output) return Usage();

  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", input);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> module;
  std::string error;
  if (!songc::CompileScore(text, input, limits, module, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Opened only after compiling succeeds, so a score with errors leaves an existing module as it
  // was.
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
  // Closing flushes the buffer, so a late write error shows in the stream state tested next. A
  // partial module is then removed.
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot be written\n", output);
    std::remove(output);
    return 1;
  }
  return 0;
}
