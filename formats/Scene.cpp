#include "Scene.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace scene {
namespace {

// Patched by the build; the value stays 0 in an executable that was never packed.
struct TextBaseSlot {
  char marker[kTextBaseMarkerLength];
  uint32_t value;
};
const volatile TextBaseSlot textBaseSlot = {
    {'T', 'e', 'x', 't', 'B', 'a', 's', 'e', 'O', 'f', 'f', 's', 'e', 't', '>', '>'}, 0};

// The block from `offset` to the end of the file, read once; every read is checked
// against what is there.
class BlockReader {
public:
  bool Open(const std::string& file, uint32_t offset, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      error = "cannot open the file";
      return false;
    }
    in.seekg(0, std::ios::end);
    const auto size = static_cast<uint64_t>(in.tellg());
    if (offset > size) {
      error = "the file ends at byte " + std::to_string(size) + ", before the scene data block at byte " +
              std::to_string(offset);
      return false;
    }
    in.seekg(offset);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
      error = "read error";
      return false;
    }
    offset_ = offset;
    return true;
  }

  bool Byte(uint8_t& v) {
    if (pos_ >= bytes_.size()) return false;
    v = static_cast<uint8_t>(bytes_[pos_++]);
    return true;
  }

  bool Word(int16_t& v) {
    if (pos_ + 2 > bytes_.size()) return false;
    v = static_cast<int16_t>(static_cast<uint8_t>(bytes_[pos_]) | static_cast<uint8_t>(bytes_[pos_ + 1]) << 8);
    pos_ += 2;
    return true;
  }

  uint64_t FileOffset() const { return offset_ + pos_; }

private:
  std::string bytes_;
  size_t pos_ = 0;
  uint32_t offset_ = 0;
};

std::string EndsEarly(const BlockReader& r, const char* what) {
  return "the scene data block ends early, at byte " + std::to_string(r.FileOffset()) + ", in " + what;
}

bool Fail(std::string& error, std::string what) {
  error = std::move(what);
  return false;
}

int16_t Halve(int16_t v, int add) { return static_cast<int16_t>(v / 2 + add); }

}  // namespace

uint32_t TextBaseOffset() { return textBaseSlot.value; }

bool ReadMesh(const std::string& file, uint32_t offset, Mesh& mesh, uint32_t& byteCount, std::string& error) {
  BlockReader r;
  // The file is read in words, so an odd offset starts at the word that holds it.
  const uint32_t start = offset / 2 * 2;
  if (!r.Open(file, start, error)) return false;
  int16_t v = 0, f = 0;
  if (!r.Word(v)) return Fail(error, EndsEarly(r, "the vertex count"));
  if (v < 0 || v > kMaxVertices) return Fail(error, "vertex count " + std::to_string(v) + " is outside 0..500");
  mesh.vertexCount = v;
  for (int i = 0; i < v; ++i) {
    Vertex& p = mesh.vertices[i];
    if (!r.Word(p.x) || !r.Word(p.y) || !r.Word(p.z)) return Fail(error, EndsEarly(r, "the vertices"));
  }
  if (!r.Word(f)) return Fail(error, EndsEarly(r, "the face count"));
  if (f < 0 || f > kMaxFaces) return Fail(error, "face count " + std::to_string(f) + " is outside 0..250");
  mesh.faceCount = f;
  for (int i = 0; i < f; ++i) {
    Face& face = mesh.faces[i];
    if (!r.Word(face.cornerCount)) return Fail(error, EndsEarly(r, "the faces"));
    if (face.cornerCount < 0 || face.cornerCount > kMaxCorners) {
      return Fail(error,
                  "face " + std::to_string(i) + " has " + std::to_string(face.cornerCount) + " corners, outside 0..8");
    }
    for (int k = 0; k < face.cornerCount; ++k) {
      if (!r.Word(face.corners[k])) return Fail(error, EndsEarly(r, "the faces"));
      if (face.corners[k] < 0 || face.corners[k] >= v) {
        return Fail(error, "face " + std::to_string(i) + " names vertex " + std::to_string(face.corners[k]) +
                               ", not below " + std::to_string(v));
      }
    }
    if (!r.Word(face.attribute)) return Fail(error, EndsEarly(r, "the faces"));
  }
  byteCount = static_cast<uint32_t>(r.FileOffset() - start);
  for (int i = 0; i < v; ++i) {
    Vertex& p = mesh.vertices[i];
    p = {Halve(p.x, 20), Halve(p.y, 60), Halve(p.z, 20)};
  }
  return true;
}

bool ReadTextSection(const std::string& file, uint32_t offset, int capacity, std::vector<std::string>& lines,
                     std::string& error) {
  BlockReader r;
  if (!r.Open(file, offset, error)) return false;
  uint8_t count = 0;
  if (!r.Byte(count)) return Fail(error, EndsEarly(r, "the line count"));
  // A count of 0 would read to the end of the file; more than the table holds is no
  // better.
  if (count == 0 || count > kMaxLines) return Fail(error, "line count " + std::to_string(count) + " is outside 1..151");
  lines.clear();
  for (int i = 0; i < count; ++i) {
    std::string line;
    for (;;) {
      uint8_t b = 0;
      if (!r.Byte(b)) return Fail(error, EndsEarly(r, ("line " + std::to_string(i + 1)).c_str()));
      const char c = static_cast<char>(b ^ kTextKey);
      // A full slot takes no more, so a line that is too long loses its last kept
      // character instead of the "@".
      if (static_cast<int>(line.size()) < capacity) line += c;
      if (c == kLineEnd) break;
    }
    line.pop_back();
    lines.push_back(std::move(line));
  }
  return true;
}

LinePosition LinePlace(int index, int length) {
  return {static_cast<int16_t>(160 - 3 * length), static_cast<int16_t>(75 + 15 * (index % 8))};
}

}  // namespace scene
