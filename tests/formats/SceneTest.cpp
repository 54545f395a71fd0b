#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "formats/Scene.h"
#include "common/TestSupport.h"

namespace {

// A file with `prefix` junk bytes and then the block; removed at the end of the test.
class BlockFile {
public:
  BlockFile(const std::vector<uint8_t>& block, size_t prefix = 6) {
    path_ = (testsupport::Scratch() / ("block_" + std::to_string(counter_++) + ".bin")).string();
    std::ofstream out(path_, std::ios::binary);
    const std::string junk(prefix, 'x');
    out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  }
  ~BlockFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

private:
  static inline int counter_ = 0;
  std::string path_;
};

void Word(std::vector<uint8_t>& b, int v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

std::vector<uint8_t> Text(const std::vector<std::string>& lines, int count = -1) {
  std::vector<uint8_t> b{static_cast<uint8_t>(count < 0 ? static_cast<int>(lines.size()) : count)};
  for (const std::string& l : lines) {
    for (char c : l) b.push_back(static_cast<uint8_t>(c) ^ scene::kTextKey);
  }
  return b;
}

TEST(ReadMesh, ReadsTransformsAndCountsTheSection) {
  std::vector<uint8_t> b;
  Word(b, 3);
  for (int v : {10, 20, 30, -7, -8, 0, 1, 2, 3}) Word(b, v);
  Word(b, 2);
  for (int v : {3, 0, 1, 2, 2}) Word(b, v);
  for (int v : {4, 0, 1, 2, 0, 5}) Word(b, v);
  const auto text = Text({"A@"});
  b.insert(b.end(), text.begin(), text.end());
  BlockFile f(b);
  scene::Mesh mesh{};
  uint32_t bytes = 0;
  std::string error;
  ASSERT_TRUE(scene::ReadMesh(f.path(), 6, mesh, bytes, error)) << error;
  EXPECT_EQ(bytes, 2u + 6 * 3 + 2 + (4 + 6) + (4 + 8));
  EXPECT_EQ(mesh.vertexCount, 3);
  EXPECT_EQ(mesh.faceCount, 2);
  // Halved toward zero, then moved off the origin.
  EXPECT_EQ(mesh.vertices[0].x, 25);
  EXPECT_EQ(mesh.vertices[0].y, 70);
  EXPECT_EQ(mesh.vertices[0].z, 35);
  EXPECT_EQ(mesh.vertices[1].x, 17);  // -7 / 2 = -3
  EXPECT_EQ(mesh.vertices[1].y, 56);
  EXPECT_EQ(mesh.faces[1].cornerCount, 4);
  EXPECT_EQ(mesh.faces[1].attribute, 5);

  scene::TextLineTable<135> table{};
  scene::LinePosition pos[151]{};
  ASSERT_TRUE(scene::ReadTextLines(f.path(), 6 + bytes, table, pos, error)) << error;
  EXPECT_EQ(table.lines[0].View(), "A");
}

TEST(ReadMesh, EmptyMeshIsFourBytes) {
  std::vector<uint8_t> b;
  Word(b, 0);
  Word(b, 0);
  BlockFile f(b);
  scene::Mesh mesh{};
  uint32_t bytes = 0;
  std::string error;
  ASSERT_TRUE(scene::ReadMesh(f.path(), 6, mesh, bytes, error)) << error;
  EXPECT_EQ(bytes, 4u);
}

TEST(ReadMesh, RejectsBadData) {
  struct Case {
    const char* name;
    std::vector<int> words;
    const char* expected;  // part of the message
  };
  const std::vector<Case> cases = {
      {"too many vertices", {501}, "vertex count 501"},
      {"negative vertices", {-1}, "vertex count -1"},
      {"too many faces", {0, 251}, "face count 251"},
      {"too many corners", {1, 0, 0, 0, 1, 9}, "9 corners"},
      {"vertex not below V", {1, 0, 0, 0, 1, 3, 0, 0, 1, 2}, "names vertex 1"},
      {"negative vertex", {1, 0, 0, 0, 1, 3, 0, -1, 0, 2}, "names vertex -1"},
      {"ends in vertices", {2, 0, 0, 0, 0}, "ends early"},
      {"ends in faces", {1, 0, 0, 0, 1, 3, 0}, "ends early"},
      {"no face count", {0}, "ends early"},
      {"nothing at all", {}, "ends early"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b;
    for (int w : c.words) Word(b, w);
    BlockFile f(b);
    scene::Mesh mesh{};
    uint32_t bytes = 0;
    std::string error;
    EXPECT_FALSE(scene::ReadMesh(f.path(), 6, mesh, bytes, error)) << c.name;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
  }
}

TEST(ReadMesh, MissingFileOrOffsetPastTheEnd) {
  scene::Mesh mesh{};
  uint32_t bytes = 0;
  std::string error;
  EXPECT_FALSE(scene::ReadMesh(::testing::TempDir() + "no_such_file", 0, mesh, bytes, error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  BlockFile f({});
  EXPECT_FALSE(scene::ReadMesh(f.path(), 100, mesh, bytes, error));
  EXPECT_NE(error.find("before the scene data block"), std::string::npos);
}

TEST(ReadTextLines, KeepsAtMostCapacityMinusOneCharacters) {
  const std::string l134(134, 'a'), l135(135, 'b'), l200(200, 'c');
  BlockFile f(Text({"@", l134 + "@", l135 + "@", l200 + "@", "X@"}));
  scene::TextLineTable<135> table{};
  scene::LinePosition pos[151]{};
  std::string error;
  ASSERT_TRUE(scene::ReadTextLines(f.path(), 6, table, pos, error)) << error;
  ASSERT_EQ(table.count, 5);
  EXPECT_EQ(table.lines[0].length, 0);
  EXPECT_EQ(pos[0].x, 160);
  EXPECT_EQ(table.lines[1].View(), l134);
  EXPECT_EQ(table.lines[2].View(), l135.substr(0, 134));
  EXPECT_EQ(table.lines[3].View(), l200.substr(0, 134));
  // The "@" ended the long line whatever followed; the next byte starts the next line.
  EXPECT_EQ(table.lines[4].View(), "X");

  scene::TextLineTable<35> small{};
  ASSERT_TRUE(scene::ReadTextLines(f.path(), 6, small, nullptr, error)) << error;
  EXPECT_EQ(small.lines[1].length, 34);
}

TEST(ReadTextLines, PlacesLinesInPagesOfEight) {
  std::vector<std::string> lines;
  for (int i = 0; i < 16; ++i) lines.push_back(std::string(static_cast<size_t>(i), 'x') + "@");
  BlockFile f(Text(lines));
  scene::TextLineTable<135> table{};
  scene::LinePosition pos[151]{};
  std::string error;
  ASSERT_TRUE(scene::ReadTextLines(f.path(), 6, table, pos, error)) << error;
  EXPECT_EQ(pos[0].y, 75);
  EXPECT_EQ(pos[7].y, 180);
  EXPECT_EQ(pos[8].y, 75);  // the ninth line starts the next page
  EXPECT_EQ(pos[15].y, 180);
  EXPECT_EQ(pos[10].x, 160 - 30);
}

TEST(ReadTextLines, RejectsBadCountsAndShortData) {
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"count 0", Text({"A@"}, 0), "line count 0"},
      {"count above 151", Text({"A@"}, 152), "line count 152"},
      {"fewer lines than counted", Text({"A@"}, 2), "ends early"},
      {"line without end", Text({"ABC"}), "ends early"},
      {"empty block", {}, "ends early"},
  };
  for (const Case& c : cases) {
    BlockFile f(c.block);
    scene::TextLineTable<40> table{};
    std::string error;
    EXPECT_FALSE(scene::ReadTextLines(f.path(), 6, table, nullptr, error)) << c.name;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
