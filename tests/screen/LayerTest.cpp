// A layer goes over a buffer where it is not 0, a box's rows at a time in whole blocks of
// sixteen, and the copy of a box takes exactly its bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "screen/FrameBuffer.h"
#include "screen/Pixels.h"

namespace {

struct Buffers {
  std::unique_ptr<screen::FrameBuffer> layer = std::make_unique<screen::FrameBuffer>();
  std::unique_ptr<screen::FrameBuffer> got = std::make_unique<screen::FrameBuffer>();
  std::unique_ptr<screen::FrameBuffer> want = std::make_unique<screen::FrameBuffer>();
  explicit Buffers(unsigned seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < screen::kFrameBytes; ++i) {
      // Mostly 0, as lines of text are; 128 and 255 have the top bit that a mask might confuse.
      const uint8_t values[] = {0, 0, 0, 128, 255, 1, static_cast<uint8_t>(random())};
      layer->pixels[i] = values[random() % 7];
      got->pixels[i] = want->pixels[i] = static_cast<uint8_t>(random());
    }
  }
};

const screen::Box kBoxes[] = {
    {0, 0, 319, 199},      // the whole buffer
    {17, 5, 17, 5},        // one byte: its block of sixteen
    {15, 30, 16, 40},      // two columns either side of a block's end
    {300, 190, 319, 199},  // up to the buffer's last byte
    {0, 0, 0, 0},          // its first
};

TEST(LayerTest, CoverWithWritesTheLayersBytesThatAreNotZeroOverTheBoxsBlocks) {
  for (const screen::Box& box : kBoxes) {
    Buffers b(static_cast<unsigned>(box.left + box.top));
    screen::CoverWith(*b.layer, box, *b.got);
    for (int y = box.top; y <= box.bottom; ++y) {
      for (int x = box.left & -16; x < (box.right & -16) + 16; ++x) {
        const uint8_t over = b.layer->pixels[screen::kWidth * y + x];
        if (over != 0) b.want->pixels[screen::kWidth * y + x] = over;
      }
    }
    EXPECT_EQ(0, std::memcmp(b.got->pixels, b.want->pixels, screen::kFrameBytes))
        << box.left << "," << box.top << " to " << box.right << "," << box.bottom;
  }
  Buffers b(1);
  screen::CoverWith(*b.layer, screen::Box{}, *b.got);
  EXPECT_EQ(0, std::memcmp(b.got->pixels, b.want->pixels, screen::kFrameBytes)) << "an empty box";
}

TEST(LayerTest, CopyBoxTakesTheBoxsBytesAlone) {
  for (const screen::Box& box : kBoxes) {
    Buffers b(static_cast<unsigned>(box.right + box.bottom));
    screen::CopyBox(*b.layer, *b.got, box);
    for (int y = box.top; y <= box.bottom; ++y) {
      for (int x = box.left; x <= box.right; ++x)
        b.want->pixels[screen::kWidth * y + x] = b.layer->pixels[screen::kWidth * y + x];
    }
    EXPECT_EQ(0, std::memcmp(b.got->pixels, b.want->pixels, screen::kFrameBytes))
        << box.left << "," << box.top << " to " << box.right << "," << box.bottom;
  }
}

}  // namespace
