#include "host/Window.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(Window, ScaleIsCutToTheLargestThatFitsTheDisplay) {
  struct Case {
    int wanted, width, height, scale;
  } cases[] = {
      {3, 1920, 1080, 3},                      // 960x720 fits
      {8, 1920, 1080, 4},                      // 1280x960 and its frame fit, 1600x1200 does not
      {4, 1920, 1007, 3},                      // one line short of 960 + the frame
      {4, 1920, 1008, 4}, {5, 1615, 2000, 4},  // too narrow for 1600 + the frame
      {2, 200, 100, 1},                        // never below 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FittingScale(c.wanted, c.width, c.height), c.scale) << c.wanted << " in " << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace host
