#include "host/Picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "PngDecode.h"

namespace host {
namespace {

TEST(Picture, SixBitValuesScaleToTheFullByteRange) {
  EXPECT_EQ(Expand6(0), 0);
  EXPECT_EQ(Expand6(63), 255);
  EXPECT_EQ(Expand6(1), 4);
  // 32 * 255 / 63 is about 129.5, so the expected byte is the one above.
  EXPECT_EQ(Expand6(32), 130);
  EXPECT_EQ(Expand6(64), 0);  // only six bits reach the DAC
  for (uint8_t v = 1; v < 64; ++v) EXPECT_GT(Expand6(v), Expand6(static_cast<uint8_t>(v - 1)));
}

TEST(Picture, ShowsMemoryThroughTheDacAndRoundTripsThroughPng) {
  std::vector<uint8_t> memory(320 * 200, 0);
  std::array<pc::DacEntry, 256> dac{};
  dac[1] = {63, 0, 0};
  dac[200] = {10, 20, 30};
  // The first pixel, the last of row 0 and column 5 of the last row; the rest keep index 0, black
  // here.
  memory[0] = 1;
  memory[319] = 200;
  memory[320 * 199 + 5] = 1;
  const std::vector<uint8_t> rgb = Picture(memory.data(), dac);
  ASSERT_EQ(rgb.size(), 320u * 200 * 3);
  EXPECT_EQ((std::vector<uint8_t>(rgb.begin(), rgb.begin() + 3)), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ((std::vector<uint8_t>(rgb.begin() + 3 * 319, rgb.begin() + 3 * 320)),
            (std::vector<uint8_t>{Expand6(10), Expand6(20), Expand6(30)}));
  EXPECT_EQ(rgb[3 * (320 * 199 + 5)], 255);
  EXPECT_EQ(rgb[3 * 320], 0);

  // The window's form shows the same colours, packed red high.
  std::vector<uint32_t> words;
  PictureWords(memory.data(), dac, words);
  ASSERT_EQ(words.size(), 320u * 200);
  for (size_t p = 0; p < words.size(); ++p) {
    const uint32_t packed =
        static_cast<uint32_t>(rgb[3 * p]) << 16 | static_cast<uint32_t>(rgb[3 * p + 1]) << 8 | rgb[3 * p + 2];
    ASSERT_EQ(words[p], packed) << "pixel " << p;
  }

  std::string error;
  const std::vector<uint8_t> png = EncodePng(rgb, 320, 200, error);
  ASSERT_FALSE(png.empty()) << error;
  EXPECT_EQ(EncodePng(rgb, 320, 200, error), png);  // no time stamp or other varying chunk
  const testing::Decoded back = testing::DecodePng(png);
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.width, 320);
  EXPECT_EQ(back.height, 200);
  EXPECT_EQ(back.rgb, rgb);

  // 199 rows need 191040 bytes but rgb holds 192000: the mismatch must give an empty result and a
  // message.
  EXPECT_TRUE(EncodePng(rgb, 320, 199, error).empty());
  EXPECT_FALSE(error.empty());
}

// Into a window's buffer: rows at its pitch, the gaps left as they were, the same picture
// with stores around the cache (a pitch of whole 16-byte blocks) or without.
TEST(Picture, WordsFillABufferOfAnyPitch) {
  std::vector<uint8_t> memory(320 * 200);
  for (size_t p = 0; p < memory.size(); ++p) memory[p] = static_cast<uint8_t>(p * 31 + p / 320);
  std::array<pc::DacEntry, 256> dac{};
  for (size_t i = 0; i < dac.size(); ++i) {
    dac[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i / 4), static_cast<uint8_t>(63 - i % 64)};
  }
  std::vector<uint32_t> plain;
  PictureWords(memory.data(), dac, plain);
  constexpr uint32_t kUntouched = 0xDEADBEEF;
  for (const size_t pitch : {size_t{320}, size_t{324}, size_t{321}}) {
    for (const bool aroundCache : {false, true}) {
      SCOPED_TRACE(std::to_string(pitch) + (aroundCache ? " around the cache" : ""));
      std::vector<uint32_t> buffer(pitch * 200 + 1, kUntouched);
      PictureWords(memory.data(), dac, buffer.data(), pitch, aroundCache);
      for (size_t y = 0; y < 200; ++y) {
        ASSERT_TRUE(std::equal(plain.begin() + y * 320, plain.begin() + (y + 1) * 320, buffer.begin() + y * pitch))
            << "row " << y;
        for (size_t x = 320; x < pitch; ++x) ASSERT_EQ(buffer[y * pitch + x], kUntouched) << "row " << y;
      }
      EXPECT_EQ(buffer.back(), kUntouched);
    }
  }
}

// A buffer that keeps its picture gets only the runs of 16 pixels that changed since it was
// last painted, each of two buffers taken in turn against its own last picture; a new
// palette, a buffer that does not keep its picture or one not painted before gets every
// pixel.
TEST(Picture, PainterWritesOnlyTheRunsThatChangedInTheBufferAtHand) {
  std::vector<uint8_t> memory(320 * 200, 3);
  std::array<pc::DacEntry, 256> dac{};
  for (size_t i = 0; i < dac.size(); ++i) dac[i] = {static_cast<uint8_t>(i % 64), 7, static_cast<uint8_t>(i / 4)};
  constexpr uint32_t kUntouched = 0xDEADBEEF;
  using Run = std::pair<int, int>;  // row, first column
  std::vector<uint32_t> first(320 * 200), second(320 * 200), third(320 * 200);
  PicturePainter painter;
  // Paints over a buffer whose pixels are set apart first, and tells which runs were
  // written (each whole); the buffer then holds its last picture with those runs painted.
  const auto paint = [&](std::vector<uint32_t>& buffer, bool kept) {
    const std::vector<uint32_t> before = buffer;
    std::fill(buffer.begin(), buffer.end(), kUntouched);
    painter.Paint(memory.data(), dac, buffer.data(), 320, true, kept);
    std::vector<Run> runs;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; x += 16) {
        const auto run = buffer.begin() + y * 320 + x;
        const auto written = std::count_if(run, run + 16, [&](uint32_t w) { return w != kUntouched; });
        EXPECT_TRUE(written == 0 || written == 16) << "row " << y << ", column " << x;
        if (written != 0) runs.emplace_back(y, x);
      }
    }
    for (size_t i = 0; i < buffer.size(); ++i) {
      if (buffer[i] == kUntouched) buffer[i] = before[i];
    }
    return runs;
  };
  const auto all = [] {
    std::vector<Run> runs;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; x += 16) runs.emplace_back(y, x);
    }
    return runs;
  };
  const auto shows = [&](const std::vector<uint32_t>& buffer) {
    std::vector<uint32_t> expected;
    PictureWords(memory.data(), dac, expected);
    return buffer == expected;
  };

  EXPECT_EQ(paint(first, true), all());
  EXPECT_TRUE(shows(first));
  EXPECT_EQ(paint(second, true), all());
  EXPECT_TRUE(shows(second));

  // Either side of a run's edge, and the picture's last pixel.
  memory[320 * 10 + 15] = 9;
  memory[320 * 10 + 16] = 9;
  memory[320 * 199 + 319] = 200;
  EXPECT_EQ(paint(first, true), (std::vector<Run>{{10, 0}, {10, 16}, {199, 304}}));
  EXPECT_TRUE(shows(first));

  memory[320 * 50 + 100] = 7;  // the second has yet to get the ones before too
  EXPECT_EQ(paint(second, true), (std::vector<Run>{{10, 0}, {10, 16}, {50, 96}, {199, 304}}));
  EXPECT_TRUE(shows(second));

  EXPECT_EQ(paint(first, false), all());
  EXPECT_TRUE(shows(first));

  dac[3].red = 40;  // every row uses colour 3
  EXPECT_EQ(paint(second, true), all());
  EXPECT_TRUE(shows(second));

  // A third buffer pushes out the one painted longest ago.
  EXPECT_EQ(paint(third, true), all());
  EXPECT_EQ(paint(first, true), all());
  EXPECT_TRUE(paint(third, true).empty());
  EXPECT_TRUE(shows(third));
}

}  // namespace
}  // namespace host
