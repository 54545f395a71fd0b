#include <gtest/gtest.h>

#include "formats/SceneFormat.h"
#include "tools/scenepack/SceneSources.h"

namespace {

TEST(ScenePack, MeshSourceBecomesTheMeshSection) {
  scenepack::SourceMesh mesh;
  std::string error;
  ASSERT_TRUE(
      scenepack::ParseMesh("m", "# a triangle\nv 1 -2 3\nv 4 5 6\nv 7 8 9\nattribute 5\nf 0 1 2\n", mesh, error))
      << error;
  const std::vector<uint8_t> expected = {3, 0, 1, 0, 0xFE, 0xFF, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0,
                                         8, 0, 9, 0, 1,    0,    3, 0, 0, 0, 1, 0, 2, 0, 5, 0};
  EXPECT_EQ(scenepack::MeshSection(mesh), expected);
}

TEST(ScenePack, SourceErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"v 1 2\n", "m:1: a vertex has three coordinates"},
      {"v 1 2 3\nf 0 1 2\n", "m:2: vertex 1 is not one of the 1 given before"},
      {"v 1 2 40000\n", "m:1: '40000' is not a 16-bit integer"},
      {"v 0 0 0\nf 0 0 0 0 0 0 0 0 0\n", "m:2: a face has 1 to 8 corners"},
      {"\n\nq 1\n", "m:3: unknown line kind 'q'"},
  };
  for (const Case& c : cases) {
    scenepack::SourceMesh mesh;
    std::string error;
    EXPECT_FALSE(scenepack::ParseMesh("m", c.text, mesh, error)) << c.text;
    EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
  }
  std::vector<std::string> lines;
  std::string error;
  EXPECT_FALSE(scenepack::ParseLines("t", "ok\nmail@home\n", {53, 1}, lines, error));
  EXPECT_EQ(error, "t:2: a line cannot hold '@'");
  lines.clear();
  EXPECT_FALSE(scenepack::ParseLines("t", "1\n2\n3\n", {53, 2}, lines, error));
  EXPECT_NE(error.find("whole pages of 2"), std::string::npos);
  lines.clear();
  EXPECT_FALSE(scenepack::ParseLines("t", std::string(54, 'a') + "\n", {53, 1}, lines, error));
  EXPECT_NE(error.find("longer than 53"), std::string::npos);
}

TEST(ScenePack, LinkPadsPatchesAndAppends) {
  const std::string marker = "TextBaseOffset>>";
  std::vector<uint8_t> exe = {1, 2, 3};
  exe.insert(exe.end(), marker.begin(), marker.end());
  exe.insert(exe.end(), {0, 0, 0, 0, 9, 9});  // 25 bytes: odd
  const std::vector<uint8_t> block = {0xAA, 0xBB};
  std::string error;
  ASSERT_TRUE(scenepack::LinkBlock(exe, block, error)) << error;
  ASSERT_EQ(exe.size(), 28u);
  EXPECT_EQ(exe[19], 26);  // the padded size, little-endian
  EXPECT_EQ(exe[20], 0);
  EXPECT_EQ(exe[25], 0);  // the pad byte
  EXPECT_EQ(exe[26], 0xAA);

  std::vector<uint8_t> twice(marker.begin(), marker.end());
  twice.insert(twice.end(), 4, 0);
  twice.insert(twice.end(), marker.begin(), marker.end());
  twice.insert(twice.end(), 4, 0);
  EXPECT_FALSE(scenepack::LinkBlock(twice, block, error));
  std::vector<uint8_t> none = {1, 2, 3, 4};
  EXPECT_FALSE(scenepack::LinkBlock(none, block, error));
}

TEST(ScenePack, TextSectionScramblesEveryByteButTheCount) {
  const auto b = scenepack::TextSection({"Hi", ""});
  const std::vector<uint8_t> expected = {2, 'H' ^ scene::kTextKey, 'i' ^ scene::kTextKey, '@' ^ scene::kTextKey,
                                         '@' ^ scene::kTextKey};
  EXPECT_EQ(b, expected);
}

}  // namespace
