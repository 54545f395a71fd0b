// The zoom against the geometry it promises. The main sequence's pieces are doubles here:
// the logo and the object leave marks, and the Escape test takes a snapshot of each frame
// as it stands before it would be shown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "intro_a/Object.h"
#include "intro_a/Show.h"
#include "intro_a/TextPages.h"
#include "pc/Machine.h"
#include "screen/Font.h"

namespace intro_a {
screen::FrameBuffer* workBuffer = nullptr;
scene::TextLineTable<kLineCapacity> textLines{};
scene::LinePosition linePositions[scene::kMaxLines]{};
bool shownFlags[scene::kMaxLines]{};
int16_t firstLine = 0;
}  // namespace intro_a

namespace {

constexpr int kLogoMark = intro_a::kLogoOffset;  // one byte of where the logo goes
constexpr uint8_t kLogoColour = 6;
constexpr int kObjectMark = 0;
constexpr uint8_t kObjectColour = 12;

std::vector<screen::FrameBuffer> frames;
int objectCalls = 0;
int escapeAtFrame = -1;  // the frame whose Escape test succeeds, or -1

}  // namespace

namespace intro_a {
bool EscapePressed() {
  frames.push_back(*workBuffer);
  return static_cast<int>(frames.size()) - 1 == escapeAtFrame;
}
void StartFrame(screen::FrameBuffer& buffer) {
  std::memset(buffer.pixels, 0, screen::kFrameBytes);
  buffer.pixels[kLogoMark] = kLogoColour;
}
screen::Box DrawObject(screen::FrameBuffer& buffer) {
  ++objectCalls;
  buffer.pixels[kObjectMark] = kObjectColour;
  return {0, 0, 0, 0};
}
}  // namespace intro_a

namespace {

class TextPagesTest : public ::testing::Test {
protected:
  pc::Machine machine{pc::MachineConfig{}};
  pc::ScopedMachine use{machine};
  screen::FrameBuffer work{};

  void SetUp() override {
    frames.clear();
    objectCalls = 0;
    escapeAtFrame = -1;
    intro_a::workBuffer = &work;
    intro_a::textLines = {};
    std::memset(intro_a::shownFlags, 0, sizeof intro_a::shownFlags);
    intro_a::firstLine = 0;
    // A 2x2 glyph with four colours, so each block can be told apart.
    const std::vector<uint8_t> block = {'A', 2, 2, 1, 2, 3, 4};
    ASSERT_TRUE(screen::UnpackFont(block));
  }

  void SetLine(int i, const std::string& text) {
    intro_a::textLines.count = static_cast<uint8_t>(std::max<int>(intro_a::textLines.count, (i / 8 + 1) * 8));
    scene::TextLine<intro_a::kLineCapacity>& line = intro_a::textLines.lines[i];
    line.length = static_cast<uint8_t>(text.size());
    std::memcpy(line.text, text.data(), text.size());
    // Centred at 6 pixels a character, eight rows 15 apart.
    intro_a::linePositions[i] = {static_cast<int16_t>(160 - 3 * line.length), static_cast<int16_t>(75 + 15 * (i % 8))};
  }

  void Zoom(int i) {
    const scene::TextLine<intro_a::kLineCapacity>& line = intro_a::textLines.lines[i];
    intro_a::ZoomInLine(intro_a::linePositions[i].x, intro_a::linePositions[i].y, line.View(), work);
  }

  // Colours found in the frame apart from the two marks.
  static std::vector<int> Count(const screen::FrameBuffer& f) {
    std::vector<int> n(256, 0);
    for (int i = 0; i < screen::kFrameBytes; ++i)
      if (i != kLogoMark && i != kObjectMark) ++n[f.pixels[i]];
    return n;
  }
  static uint8_t At(const screen::FrameBuffer& f, int x, int y) { return f.pixels[320 * y + x]; }
};

TEST_F(TextPagesTest, FirstZoomFrameShowsOnlyTheSecondCharacter) {
  SetLine(0, std::string(20, 'A'));  // x = 100, y = 75
  Zoom(0);
  ASSERT_EQ(frames.size(), 31u);
  const screen::FrameBuffer& f = frames[0];
  EXPECT_EQ(f.pixels[kLogoMark], kLogoColour);
  EXPECT_EQ(f.pixels[kObjectMark], kObjectColour);
  // The second character's four 31x31 blocks from column 106 and row 75, 30 apart, the
  // later block winning the shared column and row; the first character starts at -800 and
  // the third at 1012.
  const std::vector<int> n = Count(f);
  EXPECT_EQ(n[1], 30 * 30);
  EXPECT_EQ(n[2], 31 * 30);
  EXPECT_EQ(n[3], 30 * 31);
  EXPECT_EQ(n[4], 31 * 31);
  EXPECT_EQ(At(f, 106, 75), 1);
  EXPECT_EQ(At(f, 136, 75), 2);
  EXPECT_EQ(At(f, 106, 105), 3);
  EXPECT_EQ(At(f, 136, 105), 4);
  EXPECT_EQ(At(f, 166, 135), 4);
  EXPECT_EQ(At(f, 105, 75), 0);
  EXPECT_EQ(At(f, 167, 75), 0);
  EXPECT_EQ(At(f, 106, 74), 0);
  EXPECT_EQ(At(f, 106, 136), 0);
}

TEST_F(TextPagesTest, LastZoomFrameIsTheLineInPlaceAndIsShown) {
  SetLine(3, "AA A");  // x = 148, y = 120
  intro_a::firstLine = 0;
  Zoom(3);
  ASSERT_EQ(frames.size(), 31u);
  EXPECT_EQ(objectCalls, 31);
  const screen::FrameBuffer& last = frames.back();
  for (const int x : {148, 154, 166}) {
    EXPECT_EQ(At(last, x, 120), 1);
    EXPECT_EQ(At(last, x + 1, 120), 2);
    EXPECT_EQ(At(last, x, 121), 3);
    EXPECT_EQ(At(last, x + 1, 121), 4);
  }
  EXPECT_EQ(Count(last)[0], screen::kFrameBytes - 2 - 12);
  EXPECT_EQ(std::memcmp(screen::Display().pixels, last.pixels, screen::kFrameBytes), 0);

  // A hold frame draws the shown line exactly where the zoom left it.
  intro_a::shownFlags[3] = true;
  screen::FrameBuffer hold{};
  intro_a::StartFrame(hold);
  intro_a::DrawObject(hold);
  intro_a::DrawShownLines(hold);
  EXPECT_EQ(std::memcmp(hold.pixels, last.pixels, screen::kFrameBytes), 0);
}

TEST_F(TextPagesTest, OneCharacterLineComesInBlockColumnByBlockColumn) {
  SetLine(0, "A");  // x = 157: the glyph starts at 157 - z * z
  Zoom(0);
  ASSERT_EQ(frames.size(), 31u);
  struct Case {
    int z;
    bool left, right;  // which block columns are seen
  };
  for (const Case c : {Case{30, false, false}, Case{14, false, false}, Case{13, false, true}, Case{12, true, true}}) {
    const std::vector<int> n = Count(frames[static_cast<size_t>(30 - c.z)]);
    EXPECT_EQ(n[1] > 0, c.left) << "z " << c.z;
    EXPECT_EQ(n[3] > 0, c.left) << "z " << c.z;
    EXPECT_EQ(n[2] > 0, c.right) << "z " << c.z;
    EXPECT_EQ(n[4] > 0, c.right) << "z " << c.z;
  }
}

TEST_F(TextPagesTest, LinesInPlaceCoverTheZoomingLineAndOnlyTheCurrentPageIsDrawn) {
  SetLine(0, std::string(20, 'A'));
  SetLine(8, std::string(20, 'A'));
  // Line 1 stands at row 90 across the zooming blocks; line 8 belongs to the next page.
  SetLine(1, std::string(53, 'A'));
  intro_a::shownFlags[1] = true;
  intro_a::shownFlags[8] = true;
  Zoom(0);
  const screen::FrameBuffer& f = frames[0];
  // Line 1's glyphs stand at columns 1 + 6k: 109 and 139 lie over the blocks of colour 1
  // and 2.
  EXPECT_EQ(At(f, 110, 90), 2);
  EXPECT_EQ(At(f, 110, 91), 4);
  EXPECT_EQ(At(f, 111, 90), 1);  // the zooming block between two glyphs
  EXPECT_EQ(At(f, 139, 90), 1);
  EXPECT_EQ(At(f, 141, 90), 2);
  EXPECT_EQ(At(f, 100, 75), 0);  // line 8 is not on this page
}

TEST_F(TextPagesTest, EscapeEndsTheZoomBeforeItsFrameIsShown) {
  SetLine(0, std::string(20, 'A'));
  escapeAtFrame = 0;
  Zoom(0);
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_EQ(Count(screen::Display())[0], screen::kFrameBytes - 2);
  EXPECT_EQ(screen::Display().pixels[kObjectMark], 0);

  // Later on, the display keeps the frame before the one whose test succeeded.
  frames.clear();
  escapeAtFrame = 5;
  Zoom(0);
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(std::memcmp(screen::Display().pixels, frames[4].pixels, screen::kFrameBytes), 0);
  EXPECT_NE(std::memcmp(frames[4].pixels, frames[5].pixels, screen::kFrameBytes), 0);
}

}  // namespace
