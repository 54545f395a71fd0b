#pragma once
// Readers of the scene data block appended to each program file: the object (intro_a)
// and the scrambled text lines (all three programs). The block is outside data, so every
// count and every vertex number is checked and nothing is read past its end.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/SceneFormat.h"

namespace scene {

struct Vertex {
  int16_t x, y, z;
};

struct Face {
  int16_t cornerCount;
  int16_t corners[kMaxCorners];
  int16_t attribute;  // stored with the face; nothing draws with it
};

struct Mesh {
  int16_t vertexCount;
  int16_t faceCount;
  Vertex vertices[kMaxVertices];
  Face faces[kMaxFaces];
};

// A length-prefixed string that holds up to Capacity characters; the reader keeps at most
// Capacity - 1 of a line.
template <int Capacity>
struct TextLine {
  uint8_t length;
  char text[Capacity];
  std::string_view View() const { return {text, length}; }
};

template <int Capacity>
struct TextLineTable {
  uint8_t count;
  TextLine<Capacity> lines[kMaxLines];
};

// intro_a's place for each line: centred at 6 pixels a character, eight rows 15 apart.
struct LinePosition {
  int16_t x, y;
};

// The offset that the build patched into this program: the size of the executable
// before the block.
uint32_t TextBaseOffset();

// Fills `mesh` from the mesh section at `offset` of `file` (positioned in whole words,
// as the block starts on an even byte) and gives the section's size in bytes. Vertices get
// the load-time transform x/2+20, y/2+60, z/2+20. False with `error` set on any fault.
bool ReadMesh(const std::string& file, uint32_t offset, Mesh& mesh, uint32_t& byteCount, std::string& error);

// The lines of the text section at `offset`, each cut to `capacity` - 1 characters.
bool ReadTextSection(const std::string& file, uint32_t offset, int capacity, std::vector<std::string>& lines,
                     std::string& error);

// intro_a's place for line i of a line of `length` characters.
LinePosition LinePlace(int index, int length);

// Fills `table` from the text section at `offset`; `positions`, when given, receives
// intro_a's line places.
template <int Capacity>
bool ReadTextLines(const std::string& file, uint32_t offset, TextLineTable<Capacity>& table, LinePosition* positions,
                   std::string& error) {
  std::vector<std::string> lines;
  if (!ReadTextSection(file, offset, Capacity, lines, error)) return false;
  table.count = static_cast<uint8_t>(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    TextLine<Capacity>& slot = table.lines[i];
    slot.length = static_cast<uint8_t>(lines[i].size());
    std::copy(lines[i].begin(), lines[i].end(), slot.text);
    if (positions != nullptr) positions[i] = LinePlace(static_cast<int>(i), slot.length);
  }
  return true;
}

}  // namespace scene
