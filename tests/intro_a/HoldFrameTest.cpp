// The show's hold frames after a page's first redo only where the object moves; every one
// must leave the buffer and the display as the whole frame and its copy would.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "assets/font.h"
#include "intro_a/Object.h"
#include "intro_a/Show.h"
#include "pc/Machine.h"
#include "screen/Font.h"

namespace {

// A cube spun about two axes sweeps over the logo's rows and under the lines, growing and
// shrinking with its depth; its last face is a triangle.
void SetCube() {
  intro_a::ObjectMesh = {};
  intro_a::ObjectMesh.vertexCount = 8;
  for (int i = 0; i < 8; ++i) {
    intro_a::ObjectMesh.vertices[i] = {static_cast<int16_t>(i & 1 ? 200 : -200),
                                       static_cast<int16_t>(i & 2 ? 200 : -200),
                                       static_cast<int16_t>(i & 4 ? 200 : -200)};
  }
  const scene::Face faces[] = {{4, {0, 1, 3, 2}, 2}, {4, {4, 5, 7, 6}, 2}, {4, {0, 1, 5, 4}, 2},
                               {4, {2, 3, 7, 6}, 2}, {4, {0, 2, 6, 4}, 2}, {3, {1, 3, 7, 0}, 2}};
  intro_a::ObjectMesh.faceCount = static_cast<int16_t>(std::size(faces));
  std::copy(std::begin(faces), std::end(faces), intro_a::ObjectMesh.faces);
}

void SetLines() {
  intro_a::textLines = {};
  intro_a::textLines.count = intro_a::kPageLines;
  intro_a::firstLine = 0;
  for (int i = 0; i < intro_a::kPageLines; ++i) {
    const std::string text = "line " + std::to_string(i) + " of the page, WIDE ENOUGH to cross it";
    auto& line = intro_a::textLines.lines[i];
    line.length = static_cast<uint8_t>(text.size());
    std::memcpy(line.text, text.data(), text.size());
    intro_a::linePositions[i] = {static_cast<int16_t>(8 + 4 * i), static_cast<int16_t>(60 + 17 * i)};
    intro_a::shownFlags[i] = true;
  }
}

TEST(HoldFrameTest, EveryHeldFrameIsTheWholeFrameAndItsCopy) {
  pc::Machine machine{pc::MachineConfig{}};
  pc::ScopedMachine use(machine);
  intro_a::BuildTrigTables();
  ASSERT_TRUE(screen::UnpackFont(intro_a::kFontBlock));
  SetCube();
  SetLines();
  auto whole = std::make_unique<screen::FrameBuffer>(), wholeShown = std::make_unique<screen::FrameBuffer>();
  auto held = std::make_unique<screen::FrameBuffer>(), heldShown = std::make_unique<screen::FrameBuffer>();
  // What the zoom left: nothing a first hold frame may keep.
  std::memset(held->pixels, 0x5A, screen::kFrameBytes);
  std::memset(heldShown->pixels, 0xA5, screen::kFrameBytes);
  intro_a::HoldState state;
  intro_a::ObjectAngle = 0;
  // More than a whole turn, the angle wrapping from 359 to 1 on the way.
  for (int frame = 0; frame < 400; ++frame) {
    const int16_t angle = intro_a::ObjectAngle;
    intro_a::ComposeHoldFrame(*whole);
    screen::CopyBuffer(*whole, *wholeShown);
    intro_a::ObjectAngle = angle;
    intro_a::ShowHoldFrame(*held, *heldShown, state);
    ASSERT_EQ(0, std::memcmp(whole->pixels, held->pixels, screen::kFrameBytes)) << "buffer, frame " << frame;
    ASSERT_EQ(0, std::memcmp(wholeShown->pixels, heldShown->pixels, screen::kFrameBytes)) << "display, frame " << frame;
  }
  EXPECT_TRUE(state.held);
}

}  // namespace
