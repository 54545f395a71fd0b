// Arbitrary bytes as the scene data block at the end of a program file, read the way each
// program reads it: intro_a's object and then its text lines behind it, the text lines
// alone at the capacities of intro_b's and intro_c's tables, all at an even and an odd
// start. What a
// reader accepts must keep the promises its callers build on, and intro_a's object is
// drawn for a few turns, since the drawing code trusts what the reader let through.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "intro_a/Object.h"
#include "formats/Scene.h"
#include "intro_a/Show.h"
#include "intro_b/Show.h"
#include "intro_c/Show.h"

namespace {

// The block goes into a file, since the readers read the program's file by name.
const std::string& ScratchFile() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/fuzz_scene_block." + std::to_string(getpid());
  }();
  static const bool removedAtExit = std::atexit([] { std::remove(path.c_str()); }) == 0;
  (void)removedAtExit;
  return path;
}

void WriteScratch(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(ScratchFile().c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    std::perror("fuzz_scene_block: the scratch file");
    std::abort();
  }
}

void Require(bool condition, const char* promise) {
  if (!condition) fuzzsupport::BrokenPromise("fuzz_scene_block", promise);
}

void CheckMesh(const scene::Mesh& mesh) {
  Require(mesh.vertexCount >= 0 && mesh.vertexCount <= scene::kMaxVertices, "vertex count in range");
  Require(mesh.faceCount >= 0 && mesh.faceCount <= scene::kMaxFaces, "face count in range");
  for (int f = 0; f < mesh.faceCount; ++f) {
    const scene::Face& face = mesh.faces[f];
    Require(face.cornerCount >= 0 && face.cornerCount <= scene::kMaxCorners, "corner count in range");
    for (int k = 0; k < face.cornerCount; ++k)
      Require(face.corners[k] >= 0 && face.corners[k] < mesh.vertexCount, "corners name vertices");
  }
}

template <int Capacity>
void ReadLines(uint32_t offset, scene::LinePosition* positions) {
  static scene::TextLineTable<Capacity> table;
  std::string error;
  if (!scene::ReadTextLines(ScratchFile(), offset, table, positions, error)) {
    Require(!error.empty(), "a refusal says why");
    return;
  }
  Require(table.count >= 1 && table.count <= scene::kMaxLines, "line count in range");
  for (int i = 0; i < table.count; ++i) Require(table.lines[i].length < Capacity, "a line fits its slot");
}

screen::FrameBuffer frame;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool tables = (intro_a::BuildTrigTables(), true);
  (void)tables;
  WriteScratch(data, size);
  for (uint32_t offset : {0u, 1u}) {
    std::string error;
    uint32_t meshBytes = 0;
    if (scene::ReadMesh(ScratchFile(), offset, intro_a::ObjectMesh, meshBytes, error)) {
      CheckMesh(intro_a::ObjectMesh);
      static scene::LinePosition positions[scene::kMaxLines];
      ReadLines<intro_a::kLineCapacity>(offset + meshBytes, positions);
      for (int turn = 0; turn < 4; ++turn) intro_a::DrawObject(frame);
    } else {
      Require(!error.empty(), "a refusal says why");
    }
    ReadLines<intro_b::kLineCapacity>(offset, nullptr);
    ReadLines<intro_c::kLineCapacity>(offset, nullptr);
  }
  return 0;
}
