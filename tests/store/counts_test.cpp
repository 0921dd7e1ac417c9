// Counters of the value table as whole numbers of records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "store/ledger.h"

namespace {

TEST(ValueTableCounts, DropTheFractionAndHoldAtTheEndsOfTheRange) {
  using limits = std::numeric_limits<std::int64_t>;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::int64_t count;
  };
  const Case cases[] = {
      {0, 0},
      {-0.0, 0},
      {2.9, 2},
      {-2.9, -2},
      {32767, 32767},
      {32768, 32768},  // no 16-bit limit
      {1e9, 1000000000},
      {4611686018427387904.0, 4611686018427387904},  // 2 to the power 62
      {9223372036854775808.0, limits::max()},        // 2 to the power 63
      {-9223372036854775808.0, limits::min()},
      {1e300, limits::max()},
      {-1e300, limits::min()},
      {inf, limits::max()},
      {-inf, limits::min()},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(store::count_of(c.value), c.count) << c.value;
}

}  // namespace
