#pragma once
// The editable sources of a scene data block (an object in a small text format, and plain
// text lines) and the block they make.
#include <cstdint>
#include <string>
#include <vector>

namespace scenepack {

struct SourceFace {
  std::vector<int16_t> corners;
  int16_t attribute;
};

struct SourceMesh {
  std::vector<int16_t> coordinates;  // x, y, z of each vertex
  std::vector<SourceFace> faces;
};

// Object source: "v X Y Z" and "f A B C [D ...]" lines (vertex numbers from 0, each of a
// vertex given before), "attribute N" for the faces that follow (2 at first), "#" comments.
bool ParseMesh(const std::string& path, const std::string& text, SourceMesh& mesh, std::string& error);

struct LineRules {
  int maxLength;  // characters a line may have
  int pageLines;  // the count must be a multiple of this (1: any)
};

// One text line per source line, printable ASCII without "@".
bool ParseLines(const std::string& path, const std::string& text, const LineRules& rules,
                std::vector<std::string>& lines, std::string& error);

std::vector<uint8_t> MeshSection(const SourceMesh& mesh);
std::vector<uint8_t> TextSection(const std::vector<std::string>& lines);

// Pads `executable` to an even size, patches that size behind its TextBaseOffset marker and
// appends `block`. False with `error` when the marker is missing or not unique.
bool LinkBlock(std::vector<uint8_t>& executable, const std::vector<uint8_t>& block, std::string& error);

// The same for a WebAssembly module: the padding and the block go into a custom section
// at its end, which the engine skips, so the file stays a valid module and the block still
// ends it. False with `error` also when `module` is not WebAssembly.
bool LinkBlockInWasm(std::vector<uint8_t>& module, const std::vector<uint8_t>& block, std::string& error);

}  // namespace scenepack
