// fontpack FONT.txt BLOCK [--size BYTES]: packs a text-art font into a FontBlock.
// fontpack --check BLOCK: tests that a block's records end exactly at its end.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "FontPack.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: fontpack FONT.txt BLOCK [--size BYTES]\n       fontpack --check BLOCK\n");
  return 2;
}

// Prints nothing itself; each caller reports the failure with the path.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end of the file is normal, so only bad(), a real read error, counts as failure.
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--check") {
    std::vector<uint8_t> block;
    if (!ReadFile(args[1], block)) {
      std::fprintf(stderr, "fontpack: cannot read %s\n", args[1].c_str());
      return 1;
    }
    const fontpack::Result r = fontpack::Check(block, args[1]);
    if (!r.ok) {
      std::fprintf(stderr, "fontpack: %s\n", r.error.c_str());
      return 1;
    }
    std::printf("%s: %d glyphs, %zu bytes\n", args[1].c_str(), r.glyphs, block.size());
    return 0;
  }
  // -1 means that no size was asked for. A given size cannot be negative, so the two never mix.
  long expected = -1;
  if (args.size() == 4 && args[2] == "--size") {
    try {
      size_t used = 0;
      expected = std::stol(args[3], &used);
      // stol stops quietly at the first character that is not a digit, so "12x" is found by
      // comparing the characters used with the word's length. It throws for a word with no number
      // or one out of range, and both end in the usage text.
      if (used != args[3].size() || expected < 0) return Usage();
    } catch (...) {
      return Usage();
    }
  } else if (args.size() != 2) {
    return Usage();
  }
  std::vector<uint8_t> text;
  if (!ReadFile(args[0], text)) {
    std::fprintf(stderr, "fontpack: cannot read %s\n", args[0].c_str());
    return 1;
  }
  const fontpack::Result r = fontpack::Pack(std::string(text.begin(), text.end()), args[0]);
  if (!r.ok) {
    std::fprintf(stderr, "fontpack: %s\n", r.error.c_str());
    return 1;
  }
  // Tested before the output is opened, because opening truncates the file. A wrong size thus
  // leaves an existing block as it was.
  if (expected >= 0 && static_cast<long>(r.block.size()) != expected) {
    std::fprintf(stderr, "fontpack: %s: the block is %zu bytes (%d glyphs), expected %ld\n", args[0].c_str(),
                 r.block.size(), r.glyphs, expected);
    return 1;
  }
  std::ofstream out(args[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(r.block.data()), static_cast<std::streamsize>(r.block.size()));
  if (!out) {
    std::fprintf(stderr, "fontpack: cannot write %s\n", args[1].c_str());
    // Removes what was written, so that a cut-off block is not left to be taken for a finished
    // one.
    std::remove(args[1].c_str());
    return 1;
  }
  return 0;
}
