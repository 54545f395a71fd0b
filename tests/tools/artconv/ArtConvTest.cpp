#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "artconv/Cp437.h"
#include "artconv/ExitPicture.h"
#include "artconv/Logo.h"
#include "artconv/Mesh.h"
#include "artconv/Palette.h"
#include "artconv/PngFile.h"
#include "artconv/Report.h"
#include "common/TestSupport.h"

namespace artconv {
namespace {

struct BadSource {
  const char* name;
  std::string source;
  int line;
  const char* message;  // a part of the error's text
};

void PrintTo(const BadSource& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const testing::TestParamInfo<BadSource>& info) { return info.param.name; }

// --- palette ---------------------------------------------------------------------------

TEST(Palette, ListedEntriesLandAtThreeBytesEachAndTheRestIsBlack) {
  PaletteBytes out;
  out.fill(0xEE);
  Error error;
  ASSERT_TRUE(ConvertPalette("# shades\n1 63 63 63\n\n255 1 2 3\r\n  6 21 0 0  # darkest\n", out, error))
      << error.message;
  for (size_t i = 0; i < out.size(); ++i) {
    uint8_t expected = 0;
    if (i >= 3 && i < 6) expected = 63;
    if (i == 18) expected = 21;
    if (i >= 765) expected = static_cast<uint8_t>(i - 764);
    ASSERT_EQ(out[i], expected) << "byte " << i;
  }
}

class PaletteErrors : public testing::TestWithParam<BadSource> {};

TEST_P(PaletteErrors, NameTheLineAndTheFault) {
  PaletteBytes out;
  Error error;
  EXPECT_FALSE(ConvertPalette(GetParam().source, out, error));
  EXPECT_EQ(error.line, GetParam().line);
  EXPECT_NE(error.message.find(GetParam().message), std::string::npos) << error.message;
}

INSTANTIATE_TEST_SUITE_P(Cases, PaletteErrors,
                         testing::Values(BadSource{"ValueAbove63", "1 63 63 63\n2 64 0 0\n", 2, "64 is outside 0..63"},
                                         BadSource{"IndexAbove255", "256 0 0 0\n", 1, "256 is outside 0..255"},
                                         BadSource{"NegativeValue", "3 0 -1 0\n", 1, "-1 is outside"},
                                         BadSource{"IndexTwice", "4 1 1 1\n# again\n4 2 2 2\n", 3, "given twice"},
                                         BadSource{"ThreeNumbers", "5 1 1\n", 1, "four numbers"},
                                         BadSource{"NotANumber", "5 1 x1 1\n", 1, "\"x1\" is not a number"}),
                         CaseName);

// --- logo ------------------------------------------------------------------------------

PaletteBytes SmallPalette() {
  PaletteBytes palette{};
  Error error;
  EXPECT_TRUE(ConvertPalette("1 63 63 63\n2 63 0 0\n3 21 0 0\n", palette, error));
  return palette;
}

Image Picture(int width, int height, std::initializer_list<uint32_t> pixels) {
  Image image{width, height, {}};
  for (const uint32_t p : pixels) {
    for (int shift = 24; shift >= 0; shift -= 8) image.rgba.push_back(static_cast<uint8_t>(p >> shift));
  }
  return image;
}

constexpr uint32_t kBlack = 0x000000FF, kWhite = 0xFFFFFFFF, kRed = 0xFF0000FF, kDark = 0x550000FF;

// A screen 4 pixels wide, 8 bytes copied from byte 6: they cover row 1 from column 2 and
// all of row 2 and row 3 up to column 1, so the picture shows rows 2 and 3.
const LogoLayout kSmall{4, 6, 8};

TEST(Logo, PixelsTakeTheirPaletteIndexAndShiftOntoTheirScreenPlace) {
  const Image picture = Picture(4, 2,
                                {kWhite, kRed, kDark, kBlack,  //
                                 kRed, 0x12345600, kBlack, kBlack});
  std::vector<uint8_t> out;
  Error error;
  ASSERT_TRUE(ConvertLogo(picture, SmallPalette(), kSmall, out, error)) << error.message;
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 1, 2, 3, 0, 2, 0}));
}

TEST(Logo, TheProgramsLayoutPutsTheFirstPixelTwentyBytesIn) {
  const LogoLayout layout;
  EXPECT_EQ(layout.FirstRow(), 10);
  EXPECT_EQ(layout.Rows(), 64);
  Image picture{320, 64, std::vector<uint8_t>(320 * 64 * 4, 0)};
  const auto paint = [&](int x, int y) {
    picture.rgba[(static_cast<size_t>(y) * 320 + static_cast<size_t>(x)) * 4 +
                 3] = 255,
                 picture.rgba[(static_cast<size_t>(y) * 320 + static_cast<size_t>(x)) * 4] = 255;
  };
  paint(0, 0), paint(299, 63);
  std::vector<uint8_t> out;
  Error error;
  ASSERT_TRUE(ConvertLogo(picture, SmallPalette(), layout, out, error)) << error.message;
  ASSERT_EQ(out.size(), 20480u);
  EXPECT_EQ(out[20], 2);     // screen row 10, column 0 is byte 3200 - 3180
  EXPECT_EQ(out[20479], 2);  // the last byte is row 73, column 299
  EXPECT_EQ(std::count(out.begin(), out.end(), 2), 2);
  paint(300, 63);
  EXPECT_FALSE(ConvertLogo(picture, SmallPalette(), layout, out, error));
  EXPECT_NE(error.message.find("pixel (300, 63)"), std::string::npos) << error.message;
}

TEST(Logo, RejectsWhatWouldBeLostOrMisread) {
  struct Case {
    const char* name;
    Image picture;
    const char* message;
  };
  const Case cases[] = {
      {"colour not in the palette", Picture(4, 2, {kWhite, kRed, 0xFE0000FF, 0, 0, 0, 0, 0}),
       "pixel (2, 0) has colour (254, 0, 0), which is not in the palette"},
      {"partly transparent", Picture(4, 2, {kWhite, 0, 0, 0, 0, 0, 0, 0xFF000080}),
       "pixel (3, 1) is partly transparent"},
      {"past the bytes", Picture(4, 2, {0, 0, 0, 0, 0, 0, kBlack, kRed}), "pixel (3, 1) lies past the logo's bytes"},
      {"too narrow", Picture(3, 2, {0, 0, 0, 0, 0, 0}), "the picture is 3x2, it must be 4x2"},
      {"too tall", Picture(4, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "it must be 4x2"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    Error error;
    EXPECT_FALSE(ConvertLogo(c.picture, SmallPalette(), kSmall, out, error)) << c.name;
    EXPECT_NE(error.message.find(c.message), std::string::npos) << c.name << ": " << error.message;
  }
}

TEST(Png, SavedPixelsReadBackExactly) {
  const auto path = testsupport::Scratch() / "saved.png";
  const Image picture = Picture(3, 2, {kWhite, kRed, 0xD70000FF, 0xAA0000FF, 0x123456FF, 0x00000000});
  std::string error;
  ASSERT_TRUE(SavePng(path.string(), picture, error)) << error;
  Image back;
  ASSERT_TRUE(LoadPng(path.string(), back, error)) << error;
  std::filesystem::remove(path);
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.rgba, picture.rgba);
  EXPECT_FALSE(LoadPng(path.string(), back, error));
  EXPECT_FALSE(error.empty());
}

// --- code page 437 and the exit picture ------------------------------------------------

TEST(Cp437, EveryCodeButZeroHasOneCharacterThatMapsBack) {
  for (unsigned code = 1; code < 256; ++code) {
    const char32_t ch = Cp437ToUnicode(static_cast<uint8_t>(code));
    ASSERT_NE(ch, 0u) << code;
    ASSERT_EQ(UnicodeToCp437(ch), std::optional<uint8_t>(static_cast<uint8_t>(code))) << code;
  }
  EXPECT_EQ(Cp437ToUnicode(0xDB), U'\u2588');
  EXPECT_EQ(Cp437ToUnicode(0xB0), U'\u2591');
  EXPECT_EQ(Cp437ToUnicode(0xE1), U'\u00DF');
  EXPECT_EQ(Cp437ToUnicode(0x7F), U'\u2302');
  EXPECT_FALSE(UnicodeToCp437(U'\u20AC'));
  EXPECT_FALSE(UnicodeToCp437(U'\t'));
}

// A source whose picture and colour rows are given for the first rows and blank after.
std::string ExitSource(std::vector<std::string> picture, std::vector<std::string> colours, const std::string& keys,
                       size_t rows = kExitRows) {
  picture.resize(rows), colours.resize(rows);
  std::string s = "# test picture\n[picture]\n";
  for (const auto& r : picture) s += r + "\n";
  s += "[colours]\n";
  for (const auto& r : colours) s += r + "\n";
  return s + "\n[keys]\n" + keys;
}

TEST(ExitPicture, CellsAreCharacterThenAttributeWithShortRowsPadded) {
  const std::string source = ExitSource({"\u2588\u2593A", "", "\u2591"}, {"Wg", "", "  W"}, "default 07\nW 0F\ng 08\n");
  ExitScreenBytes out;
  Error error;
  ASSERT_TRUE(ConvertExitPicture(source, out, error)) << error.line << ": " << error.message;
  EXPECT_EQ(out[0], 0xDB);
  EXPECT_EQ(out[1], 0x0F);
  EXPECT_EQ(out[2], 0xB2);
  EXPECT_EQ(out[3], 0x08);
  EXPECT_EQ(out[4], 'A');
  EXPECT_EQ(out[5], 0x07);  // past the colour row's end
  EXPECT_EQ(out[2 * 160], 0xB0);
  EXPECT_EQ(out[2 * 160 + 1], 0x07);  // a blank key
  EXPECT_EQ(out[2 * 160 + 5], 0x0F);
  for (size_t i = 6; i < out.size(); i += 2) {
    if (i != 2 * 160) {
      ASSERT_EQ(out[i], ' ') << "cell " << i / 2;
    }
  }
}

TEST(ExitPicture, AFullRowOfEightyCellsFits) {
  const std::string row(80, '#');
  ExitScreenBytes out;
  Error error;
  EXPECT_TRUE(ConvertExitPicture(ExitSource({row}, {std::string(80, 'x')}, "x 1F\ndefault 07\n"), out, error))
      << error.message;
  EXPECT_EQ(out[158], '#');
  EXPECT_EQ(out[159], 0x1F);
}

class ExitPictureErrors : public testing::TestWithParam<BadSource> {};

TEST_P(ExitPictureErrors, NameTheLineAndTheFault) {
  ExitScreenBytes out;
  Error error;
  EXPECT_FALSE(ConvertExitPicture(GetParam().source, out, error));
  EXPECT_EQ(error.line, GetParam().line) << error.message;
  EXPECT_NE(error.message.find(GetParam().message), std::string::npos) << error.message;
}

// Row r of the picture is line 3 + r of these sources, colour row r line 20 + r.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitPictureErrors,
    testing::Values(
        BadSource{"NotInCodePage", ExitSource({"", "ok \u20AC"}, {}, "default 07\n"), 4,
                  "column 4: U+20AC is not a code page 437"},
        BadSource{"Tab", ExitSource({"a\tb"}, {}, "default 07\n"), 3, "U+0009"},
        BadSource{"MalformedUtf8", ExitSource({"ab\xE2\x96"}, {}, "default 07\n"), 3, "malformed UTF-8 in column 3"},
        BadSource{"PictureRowTooLong", ExitSource({std::string(81, 'x')}, {}, "default 07\n"), 3, "longer than 80"},
        BadSource{"ColourRowTooLong", ExitSource({}, {std::string(81, 'x')}, "x 07\n"), 20, "longer than 80"},
        BadSource{"TooFewRows", ExitSource({}, {}, "default 07\n", 15), 2, "[picture] has 15 rows, it needs 16"},
        BadSource{"TooManyRows", ExitSource(std::vector<std::string>(17, "x"), {}, "default 07\n", 17), 19,
                  "text outside a section"},
        BadSource{"UnknownKey", ExitSource({"ab"}, {"ak"}, "a 07\n"), 20, "column 2: key k is not in [keys]"},
        BadSource{"BlankWithoutDefault", ExitSource({}, {"a"}, "a 07\n"), 20, "column 2: a blank cell needs a default"},
        BadSource{"BadAttribute", ExitSource({}, {}, "default 7\n"), 38, "two-digit hexadecimal"},
        BadSource{"KeyTwice", ExitSource({}, {}, "default 07\na 01\na 02\n"), 40, "key a is given twice"},
        BadSource{"NoKeys", "[picture]\n" + std::string(16, '\n') + "[colours]\n" + std::string(16, '\n'), 0,
                  "no [keys] section"}),
    CaseName);

// --- intro_c's closing words ------------------------------------------------------------

// Logo rows on lines 2..5, credits on 7 and 8, greetings on 10..12.
std::string ReportSource(std::vector<std::string> logo = {"\u2588A", "", "", "sig"},
                         std::string code = "Code ,Font ,Logo .... x", std::string greeting = "Greetings : a") {
  std::string s = "[logo]\n";
  for (const auto& row : logo) s += row + "\n";
  s += "[credits]\n" + code + "\nMusic ............... y\n[greetings]\n" + greeting + "\nb\nc\n";
  return s;
}

TEST(Report, NineRowsInCodePage437WithTheLogoPaddedTo34) {
  std::vector<uint8_t> out;
  Error error;
  ASSERT_TRUE(ConvertReport("# words\n\n" + ReportSource(), out, error)) << error.line << ": " << error.message;
  const std::string logoRow =
      "\xDB"
      "A" +
      std::string(32, ' ');
  const std::string expected = logoRow + "\n" + std::string(34, ' ') + "\n" + std::string(34, ' ') + "\nsig" +
                               std::string(31, ' ') + "\nCode ,Font ,Logo .... x\nMusic ............... y\n" +
                               "Greetings : a\nb\nc\n";
  EXPECT_EQ(std::string(out.begin(), out.end()), expected);
}

class ReportErrors : public testing::TestWithParam<BadSource> {};

TEST_P(ReportErrors, NameTheLineAndTheFault) {
  std::vector<uint8_t> out;
  Error error;
  EXPECT_FALSE(ConvertReport(GetParam().source, out, error));
  EXPECT_EQ(error.line, GetParam().line) << error.message;
  EXPECT_NE(error.message.find(GetParam().message), std::string::npos) << error.message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportErrors,
    testing::Values(
        BadSource{"LogoTooWide", ReportSource({"", std::string(35, 'x'), "", ""}), 3, "at most 34 cells"},
        BadSource{"TooFewLogoRows", "[logo]\na\n[credits]\n", 1, "[logo] has 1 rows, it needs 4"},
        BadSource{"WrongCreditLabel", ReportSource({"", "", "", ""}, "Code, Font, Logo ... x"), 7,
                  "begins \"Code ,Font ,Logo .... \""},
        BadSource{"WrongGreeting", ReportSource({"", "", "", ""}, "Code ,Font ,Logo .... x", "Hello : a"), 10,
                  "begins \"Greetings : \""},
        // Code 1's picture would reach the text output as a control code.
        BadSource{"ControlCode", ReportSource({"a\u263A", "", "", ""}), 2, "column 2: U+263A is a control code"},
        BadSource{"RowTooLong", ReportSource({"", "", "", ""}, "Code ,Font ,Logo .... " + std::string(59, 'x')), 7,
                  "longer than 80"},
        BadSource{"TextOutside", ReportSource() + "more\n", 13, "text outside a section"},
        BadSource{"SectionTwice", ReportSource() + "[logo]\n", 13, "appears twice"},
        BadSource{"NoGreetings", "[logo]\na\nb\nc\nd\n[credits]\nCode ,Font ,Logo .... x\nMusic ............... y\n", 0,
                  "no [greetings] section"}),
    CaseName);

// --- the object ------------------------------------------------------------------------

TEST(Mesh, ParsesVerticesAndFacesWithComments) {
  MeshSource mesh;
  Error error;
  ASSERT_TRUE(ParseMesh("# a square\nv -1 2 -32768\nv 32767 0 0  # far right\nv 0 0 0\n\nv 1 1 1\nf 0 1 2\nf 3 2 1 0\n",
                        mesh, error))
      << error.message;
  ASSERT_EQ(mesh.vertices.size(), 4u);
  EXPECT_EQ(mesh.vertices[0].x, -1);
  EXPECT_EQ(mesh.vertices[0].z, -32768);
  EXPECT_EQ(mesh.vertices[1].x, 32767);
  ASSERT_EQ(mesh.faces.size(), 2u);
  EXPECT_EQ(mesh.faces[0].count, 3);
  EXPECT_EQ(mesh.faces[1].count, 4);
  EXPECT_EQ(mesh.faces[1].corners, (std::array<int16_t, 4>{3, 2, 1, 0}));
}

class MeshErrors : public testing::TestWithParam<BadSource> {};

TEST_P(MeshErrors, NameTheLineAndTheFault) {
  MeshSource mesh;
  Error error;
  EXPECT_FALSE(ParseMesh(GetParam().source, mesh, error));
  EXPECT_EQ(error.line, GetParam().line);
  EXPECT_NE(error.message.find(GetParam().message), std::string::npos) << error.message;
}

std::string ManyVertices(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "v 0 0 " + std::to_string(i) + "\n";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeshErrors,
    testing::Values(BadSource{"CornerNotGivenYet", "v 0 0 0\nv 1 0 0\nf 0 1 2\nv 2 0 0\n", 3,
                              "vertex 2 is not one of the 2"},
                    BadSource{"FiveCorners", ManyVertices(5) + "f 0 1 2 3 4\n", 6, "3 or 4 corners"},
                    BadSource{"TwoCorners", ManyVertices(2) + "f 0 1\n", 3, "3 or 4 corners"},
                    BadSource{"CornerTwice", ManyVertices(3) + "f 0 1 0\n", 4, "vertex 0 is a corner twice"},
                    BadSource{"CoordinateTooBig", "v 0 32768 0\n", 1, "32768 does not fit 16 bits"},
                    BadSource{"NotANumber", "v 0 1.5 0\n", 1, "\"1.5\" is not a number"},
                    BadSource{"TooManyVertices", ManyVertices(501), 501, "more than 500 vertices"},
                    BadSource{"UnknownLine", "v 0 0 0\nvertex 1 2 3\n", 2, "a line is v X Y Z"}),
    CaseName);

TEST(Mesh, MoreThan250FacesAreRejected) {
  std::string source = ManyVertices(3);
  for (int i = 0; i < 251; ++i) source += "f 0 1 2\n";
  MeshSource mesh;
  Error error;
  EXPECT_FALSE(ParseMesh(source, mesh, error));
  EXPECT_EQ(error.line, 254);
  EXPECT_EQ(error.message, "more than 250 faces");
}

TEST(ObjectMath, RotationAndProjectionFollowTheFixedPointRules) {
  EXPECT_EQ(RotateXZ(0, 0, {100, -7, 33}).x, 100);
  const MeshVertex quarter = RotateXZ(0, 90, {100, 0, 0});  // about z: x turns into y
  EXPECT_EQ(quarter.x, 0);
  EXPECT_EQ(quarter.y, 100);
  const MeshVertex tilt = RotateXZ(90, 0, {0, 100, 0});  // about x: y turns into z
  EXPECT_EQ(tilt.y, 0);
  EXPECT_EQ(tilt.z, 100);
  // The products round toward minus infinity: sin 1 degree is 286/16384.
  EXPECT_EQ(RotateXZ(0, 1, {0, -1, 0}).x, 1);
  EXPECT_EQ(RotateXZ(0, 1, {0, 1, 0}).x, 0);
  // z = -200 would divide by zero: x moves z to -199 (2450), y to 200 (325).
  const ScreenPoint p = ProjectToScreen({10, 10, -200});
  EXPECT_EQ(p.x, 2450 / 3);
  EXPECT_EQ(p.y, 325 / 3);
  const ScreenPoint centre = ProjectToScreen({0, 0, 0});
  EXPECT_EQ(centre.x, 150);
  EXPECT_EQ(centre.y, 106);
}

// A square that lands on columns 150..160 and rows 100..110 at angle 0: model x -40 and 20,
// y -160 and -100, z -40, after the loader's halving and shift.
const char* kSquare = "v -40 -160 -40\nv 20 -160 -40\nv 20 -100 -40\nv -40 -100 -40\n";

TEST(ObjectMath, FacesAddTwelveToEveryPixelTheyCover) {
  MeshSource mesh;
  Error error;
  ASSERT_TRUE(ParseMesh(std::string(kSquare) + "f 0 1 2 3\nf 0 1 2 3\nf 0 1 2\n", mesh, error)) << error.message;
  std::array<uint8_t, 64000> frame{};
  frame[100 * 320 + 150] = 5;
  AddObject(mesh, 0, frame);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool inSquare = x >= 150 && x <= 160 && y >= 100 && y <= 110;
      const bool inTriangle = inSquare && x - 150 >= y - 100;  // corners (150,100), (160,100), (160,110)
      const int expected = (x == 150 && y == 100 ? 5 : 0) + (inSquare ? 24 : 0) + (inTriangle ? 12 : 0);
      ASSERT_EQ(frame[static_cast<size_t>(y * 320 + x)], expected) << x << "," << y;
    }
  }
}

TEST(ObjectBounds, MeasuredOverEveryAngle) {
  struct Case {
    const char* name;
    std::string source;
    bool fits;
  };
  const Case cases[] = {
      {"a small square", std::string(kSquare) + "f 0 1 2 3\n", true},
      {"a far vertex that no face uses is never drawn", std::string(kSquare) + "v 2000 0 0\nf 0 1 2 3\n", true},
      {"a far corner", std::string(kSquare) + "v 2000 0 0\nf 0 1 2 4\n", false},
      {"a large triangle", "v -400 -400 0\nv 400 -400 0\nv 0 400 0\nf 0 1 2\n", false},
  };
  for (const Case& c : cases) {
    MeshSource mesh;
    Error error;
    ASSERT_TRUE(ParseMesh(c.source, mesh, error)) << c.name << ": " << error.message;
    EXPECT_EQ(WithinLimits(MeasureBounds(mesh), BoundsLimits{}), c.fits) << c.name;
  }
  MeshSource square;
  Error error;
  ASSERT_TRUE(ParseMesh(std::string(kSquare) + "f 0 1 2 3\n", square, error));
  const BoundsReport r = MeasureBounds(square);
  // Spinning a square about a point off its centre sweeps a band around the screen's centre.
  EXPECT_LT(r.minColumn, 150);
  EXPECT_GT(r.maxColumn, 160);
  EXPECT_LE(r.maxZ, 64);
  EXPECT_GE(r.minZ, -64);
  EXPECT_FALSE(WithinLimits(r, BoundsLimits{r.minColumn, r.maxColumn, r.minRow, r.maxRow, r.widestEdge}));
  EXPECT_TRUE(WithinLimits(r, BoundsLimits{r.minColumn, r.maxColumn, r.minRow, r.maxRow, r.widestEdge + 1}));
}

}  // namespace
}  // namespace artconv
