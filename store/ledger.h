// The value table and the item name, in memory.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace store {

constexpr std::size_t table_size = 250;
using Prices = std::array<double, table_size>;

// The slots of the value table that carry meaning; the others are only loaded
// and saved.
namespace slot {
constexpr std::size_t buyprice = 0;
constexpr std::size_t sellprice = 1;
constexpr std::size_t balance = 2;
constexpr std::size_t histcount = 3;
constexpr std::size_t copiedflag = 4;
constexpr std::size_t fullcount = 5;
constexpr std::size_t pendingcount = 6;
}  // namespace slot

// A counter of the value table as a whole number of records: the fraction
// dropped, not-a-number as 0, and values beyond the range held at its ends.
// Hand-edited main files can hold anything a number text can say.
inline std::int64_t count_of(double value) {
  constexpr double limit = 9223372036854775808.0;  // 2 to the power 63
  if (std::isnan(value)) return 0;
  if (value >= limit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// The current item name: one token of at most `item_limit` bytes.
using Item = std::string;
constexpr std::size_t item_limit = 19;

}  // namespace store
