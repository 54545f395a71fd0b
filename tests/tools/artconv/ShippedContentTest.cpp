// intro_a's own content, checked the way the program will use it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "artconv/ExitPicture.h"
#include "artconv/Logo.h"
#include "artconv/Mesh.h"
#include "artconv/Palette.h"
#include "artconv/PngFile.h"
#include "common/TestSupport.h"

namespace artconv {
namespace {

std::string Asset(const std::string& name) {
  const std::string bytes = testsupport::ReadFile(std::string(INTRO_A_ASSETS) + "/" + name);
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

TEST(ShippedContent, LogoUsesOnlyTheSixLogoColours) {
  PaletteBytes palette;
  Error error;
  ASSERT_TRUE(ConvertPalette(Asset("palette.txt"), palette, error)) << error.message;
  for (size_t i = 0; i < 256; ++i) {
    const bool lit = palette[i * 3] || palette[i * 3 + 1] || palette[i * 3 + 2];
    EXPECT_EQ(lit, i >= 1 && i <= 6) << "entry " << i;
  }
  Image picture;
  std::string message;
  ASSERT_TRUE(LoadPng(std::string(INTRO_A_ASSETS) + "/logo.png", picture, message)) << message;
  std::vector<uint8_t> logo;
  ASSERT_TRUE(ConvertLogo(picture, palette, LogoLayout{}, logo, error)) << error.message;
  std::set<uint8_t> colours(logo.begin(), logo.end());
  EXPECT_EQ(colours, (std::set<uint8_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(ShippedContent, ExitPictureConvertsInGreyAndWhite) {
  ExitScreenBytes screen;
  Error error;
  ASSERT_TRUE(ConvertExitPicture(Asset("exit.txt"), screen, error)) << error.line << ": " << error.message;
  for (size_t i = 1; i < screen.size(); i += 2) {
    ASSERT_TRUE(screen[i] == 0x07 || screen[i] == 0x0F) << "cell " << i / 2;
  }
}

TEST(ShippedContent, ObjectStaysOnScreenAtEveryAngle) {
  MeshSource mesh;
  Error error;
  ASSERT_TRUE(ParseMesh(Asset("object.mesh"), mesh, error)) << error.line << ": " << error.message;
  const BoundsReport r = MeasureBounds(mesh);
  EXPECT_TRUE(WithinLimits(r, BoundsLimits{})) << "columns " << r.minColumn << ".." << r.maxColumn << ", rows "
                                               << r.minRow << ".." << r.maxRow << ", widest edge " << r.widestEdge;
  // Far from the viewer's plane, so the perspective never divides by almost nothing.
  EXPECT_GT(r.minZ, -190);
}

// The pages are drawn in the big font: a character without a glyph would leave a gap.
TEST(ShippedContent, TextLinesFitThePagesAndTheFont) {
  std::set<char> glyphs{' '};
  const std::string font = Asset("font.txt");
  for (size_t pos = font.find("glyph "); pos != std::string::npos; pos = font.find("glyph ", pos + 1)) {
    if ((pos == 0 || font[pos - 1] == '\n') && pos + 6 < font.size()) glyphs.insert(font[pos + 6]);
  }
  ASSERT_GT(glyphs.size(), 60u);
  const std::string text = Asset("lines.txt");
  int count = 0;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1, ++count) {
    const std::string line = text.substr(start, end - start);
    EXPECT_LE(line.size(), 53u) << line;
    for (const char c : line) EXPECT_TRUE(glyphs.count(c)) << "'" << c << "' in: " << line;
  }
  EXPECT_EQ(start, text.size()) << "the last line has no line end";
  EXPECT_EQ(count, 16);
}

}  // namespace
}  // namespace artconv
