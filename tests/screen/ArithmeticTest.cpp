// The multiply that stands in for the drawing's divisions must give C++'s quotient for
// every 16-bit numerator, on each tabled divisor and past the table; the inline rounding
// must round as lround does.
#include <gtest/gtest.h>

#include <cmath>

#include "screen/Arithmetic.h"

namespace {

TEST(ArithmeticTest, EveryNumeratorOnEveryTabledDivisorAndBeyond) {
  for (int d = 1; d <= screen::kTabledDivisors + 8; ++d) {
    for (int n = -32768; n <= 32767; ++n) {
      if (screen::Quotient16(n, d) != n / d) FAIL() << n << " / " << d << " gave " << screen::Quotient16(n, d);
    }
  }
  for (const int d : {1000, 32767, 65535}) {
    EXPECT_EQ(screen::Quotient16(-32768, d), -32768 / d);
    EXPECT_EQ(screen::Quotient16(32767, d), 32767 / d);
  }
}

TEST(ArithmeticTest, RoundingTakesHalvesAwayFromZero) {
  // Halves, the doubles just inside them, and halves and whole numbers near 2^52, where
  // the spacing of doubles reaches one half and then one.
  const double cases[] = {0.0,
                          0.5,
                          -0.5,
                          1.5,
                          -1.5,
                          2.5,
                          -2.5,
                          0.49999999999999994,
                          -0.49999999999999994,
                          2.4999999999999996,
                          -2.4999999999999996,
                          4503599627370495.5,
                          -4503599627370495.5,
                          4503599627370497.0,
                          6553600.5,
                          -6553599.5,
                          123.25,
                          -123.75};
  for (const double v : cases) EXPECT_EQ(screen::RoundHalfAway(v), std::llround(v)) << v;
}

}  // namespace
