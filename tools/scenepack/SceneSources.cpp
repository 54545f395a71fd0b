#include "SceneSources.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <sstream>

#include "formats/SceneFormat.h"

namespace scenepack {
namespace {

constexpr char kMarker[scene::kTextBaseMarkerLength + 1] = "TextBaseOffset>>";

bool Fail(std::string& error, const std::string& path, int line, const std::string& what) {
  error = path + ":" + std::to_string(line) + ": " + what;
  return false;
}

bool ParseInt16(const std::string& word, int16_t& v) {
  int value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || value < -32768 || value > 32767) return false;
  v = static_cast<int16_t>(value);
  return true;
}

void PutWord(std::vector<uint8_t>& out, int16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

bool ParseMesh(const std::string& path, const std::string& text, SourceMesh& mesh, std::string& error) {
  std::istringstream in(text);
  std::string row;
  int16_t attribute = 2;
  for (int number = 1; std::getline(in, row); ++number) {
    if (const auto hash = row.find('#'); hash != std::string::npos) row.erase(hash);
    std::istringstream words(row);
    std::string kind;
    if (!(words >> kind)) continue;
    std::vector<int16_t> values;
    for (std::string w; words >> w;) {
      int16_t v = 0;
      if (!ParseInt16(w, v)) return Fail(error, path, number, "'" + w + "' is not a 16-bit integer");
      values.push_back(v);
    }
    const auto vertices = static_cast<int>(mesh.coordinates.size() / 3);
    if (kind == "v") {
      if (values.size() != 3) return Fail(error, path, number, "a vertex has three coordinates");
      if (vertices == scene::kMaxVertices) return Fail(error, path, number, "more than 500 vertices");
      mesh.coordinates.insert(mesh.coordinates.end(), values.begin(), values.end());
    } else if (kind == "f") {
      if (values.empty() || values.size() > scene::kMaxCorners)
        return Fail(error, path, number, "a face has 1 to 8 corners");
      if (mesh.faces.size() == scene::kMaxFaces) return Fail(error, path, number, "more than 250 faces");
      for (int16_t c : values) {
        if (c < 0 || c >= vertices) {
          return Fail(
              error, path, number,
              "vertex " + std::to_string(c) + " is not one of the " + std::to_string(vertices) + " given before");
        }
      }
      mesh.faces.push_back({values, attribute});
    } else if (kind == "attribute") {
      if (values.size() != 1) return Fail(error, path, number, "attribute takes one number");
      attribute = values[0];
    } else {
      return Fail(error, path, number, "unknown line kind '" + kind + "' (v, f, attribute)");
    }
  }
  return true;
}

bool ParseLines(const std::string& path, const std::string& text, const LineRules& rules,
                std::vector<std::string>& lines, std::string& error) {
  std::istringstream in(text);
  std::string row;
  for (int number = 1; std::getline(in, row); ++number) {
    if (!row.empty() && row.back() == '\r') row.pop_back();
    for (char c : row) {
      if (c == scene::kLineEnd) return Fail(error, path, number, "a line cannot hold '@'");
      if (c < 0x20 || c > 0x7E) return Fail(error, path, number, "only printable ASCII characters are allowed");
    }
    if (static_cast<int>(row.size()) > rules.maxLength) {
      return Fail(
          error, path, number,
          "line of " + std::to_string(row.size()) + " characters, longer than " + std::to_string(rules.maxLength));
    }
    lines.push_back(row);
  }
  const int count = static_cast<int>(lines.size());
  if (count == 0 || count > scene::kMaxLines) return Fail(error, path, count, "1 to 151 lines are needed");
  if (count % rules.pageLines != 0) {
    return Fail(error, path, count,
                std::to_string(count) + " lines do not fill whole pages of " + std::to_string(rules.pageLines));
  }
  return true;
}

std::vector<uint8_t> MeshSection(const SourceMesh& mesh) {
  std::vector<uint8_t> out;
  PutWord(out, static_cast<int16_t>(mesh.coordinates.size() / 3));
  for (int16_t c : mesh.coordinates) PutWord(out, c);
  PutWord(out, static_cast<int16_t>(mesh.faces.size()));
  for (const SourceFace& f : mesh.faces) {
    PutWord(out, static_cast<int16_t>(f.corners.size()));
    for (int16_t c : f.corners) PutWord(out, c);
    PutWord(out, f.attribute);
  }
  return out;
}

std::vector<uint8_t> TextSection(const std::vector<std::string>& lines) {
  std::vector<uint8_t> out{static_cast<uint8_t>(lines.size())};
  for (const std::string& line : lines) {
    for (char c : line) out.push_back(static_cast<uint8_t>(c) ^ scene::kTextKey);
    out.push_back(static_cast<uint8_t>(scene::kLineEnd) ^ scene::kTextKey);
  }
  return out;
}

bool LinkBlock(std::vector<uint8_t>& executable, const std::vector<uint8_t>& block, std::string& error) {
  const auto* begin = reinterpret_cast<const uint8_t*>(kMarker);
  const auto* end = begin + scene::kTextBaseMarkerLength;
  auto found = std::search(executable.begin(), executable.end(), begin, end);
  if (found == executable.end()) {
    error = "the executable has no TextBaseOffset marker";
    return false;
  }
  if (std::search(found + 1, executable.end(), begin, end) != executable.end()) {
    error = "the TextBaseOffset marker occurs more than once";
    return false;
  }
  const auto slot = static_cast<size_t>(found - executable.begin()) + scene::kTextBaseMarkerLength;
  if (slot + 4 > executable.size()) {
    error = "the TextBaseOffset marker has no room for its value";
    return false;
  }
  if (executable.size() % 2 != 0) executable.push_back(0);  // the mesh reader positions in words
  const auto size = static_cast<uint32_t>(executable.size());
  for (int i = 0; i < 4; ++i) executable[slot + i] = static_cast<uint8_t>(size >> (8 * i));
  executable.insert(executable.end(), block.begin(), block.end());
  return true;
}

namespace {

// An unsigned LEB128 at `at`, which moves past it; false when it runs off the end.
bool ReadLeb(const std::vector<uint8_t>& bytes, size_t& at, uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 35 && at < bytes.size(); shift += 7) {
    const uint8_t b = bytes[at++];
    value |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

void PutLeb(std::vector<uint8_t>& out, uint64_t value) {
  do {
    const auto b = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
    out.push_back(value != 0 ? b | 0x80 : b);
  } while (value != 0);
}

// The optimiser drops the zero bytes at the end of a data segment, and the slot's value is
// 0 until it is patched: gives the marker's segment its four bytes back, so that the patch
// lands in the slot and not on the next segment's header. False when the module's data
// section cannot be read.
bool RestoreSlot(std::vector<uint8_t>& module, std::string& error) {
  const auto* marker = reinterpret_cast<const uint8_t*>(kMarker);
  error = "the module's data section cannot be read";
  size_t at = 8;
  while (at < module.size()) {
    const uint8_t id = module[at];
    size_t cursor = at + 1;
    uint64_t size = 0;
    if (!ReadLeb(module, cursor, size) || size > module.size() - cursor) return false;
    const size_t end = cursor + size;
    if (id != 11) {
      at = end;
      continue;
    }
    uint64_t count = 0;
    if (!ReadLeb(module, cursor, count)) return false;
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t flags = 0, length = 0;
      if (!ReadLeb(module, cursor, flags) || flags > 1) return false;
      if (flags == 0) {  // an active segment: its offset expression, then its bytes
        while (cursor < end && module[cursor] != 0x0B) ++cursor;
        if (++cursor > end) return false;
      }
      const size_t lengthAt = cursor;
      if (!ReadLeb(module, cursor, length) || length > end - cursor) return false;
      const auto first = module.begin() + static_cast<std::ptrdiff_t>(cursor);
      const auto last = first + static_cast<std::ptrdiff_t>(length);
      const auto found = std::search(first, last, marker, marker + scene::kTextBaseMarkerLength);
      if (found == last) {
        cursor += length;
        continue;
      }
      const auto room = static_cast<size_t>(last - found) - scene::kTextBaseMarkerLength;
      if (room >= 4) return true;
      // The segment with the slot's zeros, and the sizes around it, written again.
      using Offset = std::ptrdiff_t;
      std::vector<uint8_t> body(module.begin() + static_cast<Offset>(end - size),
                                module.begin() + static_cast<Offset>(lengthAt));
      PutLeb(body, length + (4 - room));
      body.insert(body.end(), first, last);
      body.insert(body.end(), 4 - room, 0);
      body.insert(body.end(), last, module.begin() + static_cast<Offset>(end));
      std::vector<uint8_t> rebuilt(module.begin(), module.begin() + static_cast<Offset>(at + 1));
      PutLeb(rebuilt, body.size());
      rebuilt.insert(rebuilt.end(), body.begin(), body.end());
      rebuilt.insert(rebuilt.end(), module.begin() + static_cast<Offset>(end), module.end());
      module = std::move(rebuilt);
      return true;
    }
    return true;  // no segment has it: LinkBlock tells
  }
  return true;
}

}  // namespace

bool LinkBlockInWasm(std::vector<uint8_t>& module, const std::vector<uint8_t>& block, std::string& error) {
  static constexpr uint8_t kMagic[] = {0x00, 0x61, 0x73, 0x6D};
  if (module.size() < 8 || !std::equal(std::begin(kMagic), std::end(kMagic), module.begin())) {
    error = "not a WebAssembly module";
    return false;
  }
  if (!RestoreSlot(module, error)) return false;
  static constexpr char kName[] = "scene";
  const size_t sizeAt = module.size() + 1;
  module.push_back(0x00);  // a custom section
  // Its size as a five-byte LEB128, so that it can be patched in once it is known.
  for (int i = 0; i < 5; ++i) module.push_back(i < 4 ? 0x80 : 0x00);
  module.push_back(sizeof kName - 1);
  module.insert(module.end(), kName, kName + sizeof kName - 1);
  if (!LinkBlock(module, block, error)) return false;
  const size_t size = module.size() - (sizeAt + 5);
  if (size >= (size_t{1} << 28)) {
    error = "the scene data block is too large for a section";
    return false;
  }
  for (int i = 0; i < 5; ++i) {
    module[sizeAt + i] = static_cast<uint8_t>(((size >> (7 * i)) & 0x7F) | (i < 4 ? 0x80 : 0x00));
  }
  return true;
}

}  // namespace scenepack
