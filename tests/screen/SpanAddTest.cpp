// The object's spans add to the colour index several bytes at a time: every byte must
// come out as its own sum modulo 256, with nothing carried into its neighbours and
// nothing outside the span touched.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "screen/Pixels.h"

namespace {

TEST(SpanAddTest, EveryByteOfEverySpanAddsOnItsOwn) {
  auto got = std::make_unique<screen::FrameBuffer>();
  auto want = std::make_unique<screen::FrameBuffer>();
  std::mt19937 random(3);
  // A row in the middle, and the last, where a word past the span would leave the buffer.
  for (const int row : {77, 199}) {
    for (const uint8_t increment : {uint8_t{12}, uint8_t{1}, uint8_t{128}, uint8_t{255}}) {
      for (int x1 = 0; x1 < screen::kWidth; ++x1) {
        // Bytes near 255 and 127 wrap or cross into the top bit when added to.
        for (int i = 0; i < screen::kFrameBytes; ++i) {
          const uint8_t edge[] = {255, 127, 128, 0, static_cast<uint8_t>(random())};
          got->pixels[i] = want->pixels[i] = edge[random() % 5];
        }
        for (int x2 = x1; x2 < std::min(screen::kWidth, x1 + 40); ++x2) {
          screen::AddSpan(static_cast<int16_t>(x1), static_cast<int16_t>(x2), static_cast<int16_t>(row), increment,
                          *got);
          for (int x = x1; x <= x2; ++x) {
            uint8_t& p = want->pixels[screen::kWidth * row + x];
            p = static_cast<uint8_t>(p + increment);
          }
        }
        ASSERT_EQ(0, std::memcmp(got->pixels, want->pixels, screen::kFrameBytes))
            << "spans from " << x1 << " on row " << row << ", increment " << int{increment};
      }
    }
  }
}

// The runs of many spans summed into blocks and added as such must change the buffer as
// the spans themselves would: runs of every length over every column, rows that gather
// many of them, and the last row, whose last block ends the buffer.
TEST(SpanAddTest, SummedRunsAddWhatTheirSpansAdd) {
  auto summed = std::make_unique<screen::FrameBuffer>();
  auto spans = std::make_unique<screen::FrameBuffer>();
  std::mt19937 random(5);
  for (int i = 0; i < screen::kFrameBytes; ++i) summed->pixels[i] = spans->pixels[i] = static_cast<uint8_t>(random());
  std::vector<screen::Run> runs;
  screen::Box box;
  for (int pass = 0; pass < 300; ++pass) {
    int16_t lefts[screen::kHeight], rights[screen::kHeight];
    for (int k = 0; k < screen::kHeight; ++k) {
      lefts[k] = static_cast<int16_t>(static_cast<int>(random() % 340) - 10);
      rights[k] = static_cast<int16_t>(lefts[k] + static_cast<int>(random() % (pass % 3 == 0 ? 320 : 40)) - 5);
    }
    const auto y = static_cast<int16_t>(static_cast<int>(random() % 260) - 30);
    const auto count = static_cast<int>(random() % screen::kHeight);
    const screen::Box added = screen::AddSpans(lefts, rights, count, y, 12, *spans);
    const screen::Box listed = screen::SpanRuns(lefts, rights, count, y, runs);
    ASSERT_TRUE(added.left == listed.left && added.top == listed.top && added.right == listed.right &&
                added.bottom == listed.bottom);
    box.Include(added);
  }
  ASSERT_GT(runs.size(), 10000u);
  screen::AddBlocks(screen::SumRuns(runs, 12, box), *summed);
  EXPECT_EQ(0, std::memcmp(summed->pixels, spans->pixels, screen::kFrameBytes));
  // The sum's scratch is left as it was found: a second sum of nothing adds nothing.
  screen::AddBlocks(screen::SumRuns({}, 12, box), *summed);
  EXPECT_EQ(0, std::memcmp(summed->pixels, spans->pixels, screen::kFrameBytes));
}

}  // namespace
