/*
 * Fixes the exact text written for doubles and counts. Plain decimals carry at most six places
 * without trailing zeros, while very large and very small values take exponent form.
 */
#include "store/number_text.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

struct Case {
  double value;
  const char* text;
};

TEST(NumberText, WritesEachValueAsItsText) {
  // Negative zero loses its sign. The form changes between 16777215 and 16777216 at the top, and
  // below 0.0001 at the bottom.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {0.0 / -5.0, "0"},
      {100, "100"},
      {0.5, "0.5"},
      {-500, "-500"},
      {2.5, "2.5"},
      {-13.5, "-13.5"},
      {1.0 / 3, "0.333333"},
      {2.0 / 3, "0.666667"},
      {1234567, "1234567"},
      {12345678, "12345678"},
      {16777215, "16777215"},
      {16777216, "1.677722e+07"},
      {-16777216, "-1.677722e+07"},
      {123456789, "1.234568e+08"},
      {0.0001, "0.0001"},
      {0.00009, "9e-05"},
      {0.00001, "1e-05"},
      {1e100, "1e+100"},
      {1e-300, "1e-300"},
      {9.9999999e+07, "1e+08"},  // the mantissa rounds up to 10
      {-12345678.123456, "-12345678.123456"},
      {0.1234567, "0.123457"},
      {0.0001234, "0.000123"},
      {25, "25"},
      {-25, "-25"},
      {1.5e7, "15000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(store::format_number(c.value).view(), c.text) << c.value;
}

TEST(NumberText, NeverLongerThanSixteenCharacters) {
  // The first value is the tight one: sign, eight digits, point and six decimals make exactly
  // sixteen.
  for (double v : {-16777215.999999, -0.000123456, -1.23456789e-123, -9.87654321e+300})
    EXPECT_LE(store::format_number(v).view().size(), 16u) << v;
}

// Infinity becomes a text just below the largest double, about 1.7976931e+308, so it reads back
// finite; not-a-number becomes 0.
TEST(NumberText, ValuesThatAreNotFiniteStillReadBackAsNumbers) {
  EXPECT_EQ(store::format_number(std::numeric_limits<double>::infinity()).view(), "1.797693e+308");
  EXPECT_EQ(store::format_number(-std::numeric_limits<double>::infinity()).view(), "-1.797693e+308");
  EXPECT_EQ(store::format_number(std::nan("")).view(), "0");
}

TEST(NumberText, CountsArePlainDecimal) {
  EXPECT_EQ(store::format_count(27), "27");
  EXPECT_EQ(store::format_count(0), "0");
  EXPECT_EQ(store::format_count(-23), "-23");
  EXPECT_EQ(store::format_count(1000000000), "1000000000");
}

}  // namespace
