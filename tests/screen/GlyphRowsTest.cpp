// The glyph writers draw a row at a time over a box clipped once, or eight pixels a step
// from the words UnpackFont makes; what they write must be what each program's pixel writer
// makes of the glyph pixel by pixel, wherever the pen is, with the coordinates wrapping at
// 16 bits.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "pc/Machine.h"
#include "screen/Font.h"
#include "screen/Pixels.h"

namespace {

using screen::FrameBuffer;
using screen::glyphTable;

int16_t Wrap(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Pens at the edges of the screen, of the buffer and of the 16-bit range.
const int kPens[] = {-32768, -32767, -400, -254, -7,  -1,  0,    1,     2,     150,   195,  199,
                     200,    310,    318,  319,  320, 330, 5000, 32500, 32513, 32760, 32767};

class GlyphRowsTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::mt19937 random(7);
    // Small glyphs, one of two words a row, one as wide and one as tall as a glyph can be,
    // with holes (0) in all: as kLast - 'A' + 1 records of a font block, which gives them
    // their words, and again set up by hand without them, from 'a' on.
    const uint8_t sizes[][2] = {{7, 9}, {9, 10}, {255, 3}, {2, 255}};
    static_assert(std::size(sizes) == kLast - 'A' + 1);
    std::vector<uint8_t> block = {' ', 1, 1, 0};
    for (int k = 0; k < static_cast<int>(std::size(sizes)); ++k) {
      auto& pixels = store[k];
      pixels.resize(sizes[k][0] * sizes[k][1]);
      // 252, 253 and 255 often, so that intro_c's mode 16 finds each.
      for (uint8_t& p : pixels) p = random() % 3 == 0 ? 0 : static_cast<uint8_t>(250 + random() % 6);
      block.insert(block.end(), {static_cast<uint8_t>('A' + k), sizes[k][0], sizes[k][1]});
      block.insert(block.end(), pixels.begin(), pixels.end());
    }
    ASSERT_TRUE(screen::UnpackFont(block));
    for (int k = 0; k < static_cast<int>(std::size(sizes)); ++k) {
      ASSERT_NE(glyphTable['A' + k].words, nullptr);
      glyphTable['a' + k] = {sizes[k][0], sizes[k][1], true, store[k].data()};
    }
    got = std::make_unique<FrameBuffer>();
    want = std::make_unique<FrameBuffer>();
    noise = std::make_unique<FrameBuffer>();
    for (uint8_t& p : noise->pixels) p = static_cast<uint8_t>(random());
  }
  void TearDown() override {
    glyphTable = screen::GlyphTable{};
    screen::intro_c::pixelPoll = nullptr;
  }

  // Both buffers start from the same noise, so that a pixel left alone shows too.
  void Fill() {
    std::memcpy(got->pixels, noise->pixels, screen::kFrameBytes);
    std::memcpy(want->pixels, noise->pixels, screen::kFrameBytes);
  }

  // The glyph column by column, pixel by pixel, through `put(pixel, x, y)`.
  template <typename Put>
  static void EachPixel(int x, int y, uint8_t code, Put put) {
    const screen::Glyph& g = glyphTable[code];
    for (int i = 0; i < g.width; ++i) {
      for (int j = 0; j < g.height; ++j) {
        const uint8_t p = g.pixels[j * g.width + i];
        if (p != 0) put(p, Wrap(x + i), Wrap(y + j));
      }
    }
  }

  // Every glyph at every pen: `draw` the writer under test into `got`, `reference` into `want`.
  template <typename Draw, typename Reference>
  void Compare(Draw draw, Reference reference) {
    for (const int letter : kCodes) {
      const auto code = static_cast<uint8_t>(letter);
      for (int x : kPens) {
        for (int y : kPens) {
          Fill();
          draw(Wrap(x), Wrap(y), code);
          reference(Wrap(x), Wrap(y), code);
          ASSERT_EQ(0, std::memcmp(got->pixels, want->pixels, screen::kFrameBytes))
              << "glyph " << code << " at " << x << ", " << y;
        }
      }
    }
  }

  static constexpr char kLast = 'D';
  static constexpr char kCodes[] = {'A', 'B', 'C', 'D', 'a', 'b', 'c', 'd'};
  pc::Machine machine{pc::MachineConfig{}};
  pc::ScopedMachine use{machine};
  std::vector<uint8_t> store[kLast - 'A' + 1];
  std::unique_ptr<FrameBuffer> got, want, noise;
};

// intro_a's and intro_b's writers: mode 0 in the glyph's colours, 1 its shape in one
// colour, any other nothing.
struct Writer {
  const char* name;
  void (*draw)(int16_t, int16_t, uint8_t, FrameBuffer&, int16_t);
  void (*put)(int16_t, int16_t, uint8_t, FrameBuffer&);
  uint8_t shape;
};
const Writer kWriters[] = {
    {"intro_a", screen::intro_a::DrawGlyph, screen::intro_a::PutPixel, 254},
    {"intro_b", screen::intro_b::DrawGlyph, screen::intro_b::PutPixel, 190},
};

TEST_F(GlyphRowsTest, IntroAAndBWriteWhatTheirPixelWritersWould) {
  for (const Writer& w : kWriters) {
    for (const int16_t mode : {int16_t{0}, int16_t{1}, int16_t{2}}) {
      SCOPED_TRACE(testing::Message() << w.name << " mode " << mode);
      Compare([&](int16_t x, int16_t y, uint8_t code) { w.draw(x, y, code, *got, mode); },
              [&](int16_t x, int16_t y, uint8_t code) {
                if (mode > 1) return;
                EachPixel(x, y, code,
                          [&](uint8_t p, int16_t px, int16_t py) { w.put(px, py, mode == 0 ? p : w.shape, *want); });
              });
    }
  }
}

TEST_F(GlyphRowsTest, IntroAZoomedGlyphsAreTheirBlocksInOrder) {
  for (const uint8_t f : {uint8_t{1}, uint8_t{2}, uint8_t{5}}) {
    SCOPED_TRACE(testing::Message() << "zoom " << int{f});
    Compare([&](int16_t x, int16_t y, uint8_t code) { screen::intro_a::DrawGlyphZoomed(x, y, code, f, *got); },
            [&](int16_t x, int16_t y, uint8_t code) {
              const screen::Glyph& g = glyphTable[code];
              for (int r = 0; r < g.height; ++r) {
                for (int c = 0; c < g.width; ++c) {
                  const int16_t x1 = Wrap(x + f * c), y1 = Wrap(y + f * r);
                  screen::intro_a::FillRect(x1, y1, Wrap(x1 + f), Wrap(y1 + f), g.pixels[r * g.width + c], *want);
                }
              }
            });
  }
}

// intro_c polls before every pixel it writes: the count must match as well.
int polls = 0;
void CountPoll(int pixels) { polls += pixels; }

TEST_F(GlyphRowsTest, IntroCWritesAndPollsWhatItsPixelWriterWould) {
  screen::intro_c::pixelPoll = &CountPoll;
  for (const int16_t mode : {int16_t{0}, int16_t{1}, int16_t{16}, int16_t{5}}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    int drawn = 0;
    int expected = 0;
    Compare(
        [&](int16_t x, int16_t y, uint8_t code) {
          polls = 0;
          screen::intro_c::DrawGlyph(x, y, code, *got, mode);
          drawn = polls;
        },
        [&](int16_t x, int16_t y, uint8_t code) {
          polls = 0;
          EachPixel(x, y, code, [&](uint8_t p, int16_t px, int16_t py) {
            using screen::intro_c::PutPixel;
            if (mode == 0) PutPixel(px, py, p, *want);
            if (mode == 1) PutPixel(Wrap(px + 1), Wrap(py + 1), 0, *want);
            if (mode == 16 && p == 255) PutPixel(px, py, 43, *want);
            if (mode == 16 && p == 253) PutPixel(px, py, 15, *want);
            if (mode == 16 && p == 252) PutPixel(px, py, 0, *want);
          });
          expected = polls;
          ASSERT_EQ(drawn, expected) << "polls for glyph " << code << " at " << x << ", " << y;
        });
  }
}

}  // namespace
