// The multiply that stands in for the drawing's divisions must give C++'s quotient for
// every 16-bit numerator, on each tabled divisor and past the table.
#include <gtest/gtest.h>

#include "screen/Quotient.h"

namespace {

TEST(QuotientTest, EveryNumeratorOnEveryTabledDivisorAndBeyond) {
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

}  // namespace
