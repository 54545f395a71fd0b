/*
 * Checks the path from 320x200 palette-index memory to displayed colour and on to a PNG. A few
 * marker pixels go through Picture, whose bytes then serve as the reference for both PictureWords
 * and the decoded PNG, so a failure in the first checks casts doubt on the later ones.
 */
#include "host/Picture.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace host
