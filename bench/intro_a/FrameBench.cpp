// How long intro_a takes to compose one hold frame, without waiting for the retrace:
// clear, logo, object, the page's lines, and the copy to the display; the whole frame, and
// as the show does it after a page's first hold frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "assets/font.h"
#include "intro_a/Object.h"
#include "intro_a/Show.h"
#include "pc/Machine.h"
#include "screen/Font.h"
#include "screen/FrameBuffer.h"
#include "tools/scenepack/SceneSources.h"

namespace {

std::string Slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shipped object and lines, packed and read back the way the program reads them.
bool LoadScene() {
  scenepack::SourceMesh mesh;
  std::vector<std::string> lines;
  std::string error;
  if (!scenepack::ParseMesh(OBJECT_SOURCE, Slurp(OBJECT_SOURCE), mesh, error) ||
      !scenepack::ParseLines(LINES_SOURCE, Slurp(LINES_SOURCE), {53, 8}, lines, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  std::vector<uint8_t> block = scenepack::MeshSection(mesh);
  const auto text = scenepack::TextSection(lines);
  block.insert(block.end(), text.begin(), text.end());
  const std::string path = "/tmp/intro_a_bench_scene.bin";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  uint32_t meshBytes = 0;
  const bool ok = scene::ReadMesh(path, 0, intro_a::ObjectMesh, meshBytes, error) &&
                  scene::ReadTextLines(path, meshBytes, intro_a::textLines, intro_a::linePositions, error);
  std::remove(path.c_str());
  if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
  return ok;
}

template <bool kWhole>
void Frames(benchmark::State& state) {
  pc::Machine machine{pc::MachineConfig{}};
  pc::ScopedMachine use(machine);
  intro_a::BuildTrigTables();
  if (!LoadScene()) {
    state.SkipWithError("cannot load the scene sources");
    return;
  }
  screen::UnpackFont(intro_a::kFontBlock);
  screen::FrameBuffer& work = screen::NewFrameBuffer();
  for (int i = 0; i < intro_a::kPageLines; ++i) intro_a::shownFlags[i] = true;
  intro_a::HoldState hold;
  for (auto _ : state) {
    if (kWhole) {
      intro_a::ComposeHoldFrame(work);
      screen::CopyBuffer(work, screen::Display());
    } else {
      intro_a::ShowHoldFrame(work, screen::Display(), hold);
    }
    benchmark::DoNotOptimize(work.pixels[32000]);
  }
}
void HoldFrame(benchmark::State& state) { Frames<true>(state); }
void HeldFrame(benchmark::State& state) { Frames<false>(state); }
BENCHMARK(HoldFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(HeldFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
