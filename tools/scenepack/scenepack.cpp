// scenepack: builds a program's scene data block from its sources and links it to the
// program file.
//   scenepack block [--mesh FILE] --lines FILE [--max-length N] [--page-lines N] -o OUT
//   scenepack link EXE [--mesh FILE] --lines FILE [--max-length N] [--page-lines N]
//   scenepack link-wasm MODULE.wasm ... (the same, for a WebAssembly module)
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SceneSources.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: scenepack block [--mesh FILE] --lines FILE [--max-length N] [--page-lines N] -o OUT\n"
               "       scenepack link EXE [--mesh FILE] --lines FILE [--max-length N] [--page-lines N]\n"
               "       scenepack link-wasm MODULE.wasm [the options of link]\n");
  return 2;
}

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "scenepack: %s\n", message.c_str());
  return 1;
}

// A count of at least 1, written out whole.
bool ParseCount(const std::string& text, int& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  std::string executable, meshPath, linesPath, outPath;
  scenepack::LineRules rules{134, 1};
  int i = 2;
  const bool wasm = command == "link-wasm";
  if (command == "link" || wasm) {
    if (argc < 3) return Usage();
    executable = argv[i++];
  } else if (command != "block") {
    return Usage();
  }
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string v = argv[++i];
    if (a == "--mesh") meshPath = v;
    else if (a == "--lines") linesPath = v;
    else if (a == "-o") outPath = v;
    else if (a == "--max-length" || a == "--page-lines") {
      if (!ParseCount(v, a == "--max-length" ? rules.maxLength : rules.pageLines)) {
        return Fail("bad value '" + v + "' for " + a + ": expected a whole number from 1");
      }
    } else return Usage();
  }
  if (linesPath.empty() || (command == "block" && outPath.empty())) return Usage();

  std::vector<uint8_t> block;
  std::string text, error;
  if (!meshPath.empty()) {
    if (!ReadFile(meshPath, text)) return Fail("cannot read " + meshPath);
    scenepack::SourceMesh mesh;
    if (!scenepack::ParseMesh(meshPath, text, mesh, error)) return Fail(error);
    block = scenepack::MeshSection(mesh);
  }
  if (!ReadFile(linesPath, text)) return Fail("cannot read " + linesPath);
  std::vector<std::string> lines;
  if (!scenepack::ParseLines(linesPath, text, rules, lines, error)) return Fail(error);
  const std::vector<uint8_t> textSection = scenepack::TextSection(lines);
  block.insert(block.end(), textSection.begin(), textSection.end());

  if (command == "block") return WriteFile(outPath, block) ? 0 : Fail("cannot write " + outPath);

  std::string image;
  if (!ReadFile(executable, image)) return Fail("cannot read " + executable);
  std::vector<uint8_t> bytes(image.begin(), image.end());
  if (!(wasm ? scenepack::LinkBlockInWasm(bytes, block, error) : scenepack::LinkBlock(bytes, block, error)))
    return Fail(executable + ": " + error);
  return WriteFile(executable, bytes) ? 0 : Fail("cannot write " + executable);
}
