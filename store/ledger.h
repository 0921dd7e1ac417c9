// The value table and the item name, in memory.
#pragma once

#include <array>
#include <cstddef>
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

// The current item name: one token of at most `item_limit` bytes.
using Item = std::string;
constexpr std::size_t item_limit = 19;

}  // namespace store
