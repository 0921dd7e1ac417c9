// The rule of the status line, for the main menu and the `status` command:
// while the balance is not positive, the units to sell at the sell price to
// win the loss back, or, with no sell price to sell at, a call to change it.
#pragma once

#include "store/ledger.h"

namespace store {

enum class LossHint { none, break_even, change_sell_price };

inline LossHint loss_hint(const Prices& prices) {
  if (prices[slot::balance] > 0) return LossHint::none;
  return prices[slot::sellprice] != 0 ? LossHint::break_even : LossHint::change_sell_price;
}

// The break-even figure: units to sell at the sell price to win the balance back.
inline double break_even(const Prices& prices) { return prices[slot::balance] / (prices[slot::sellprice] * -1.0); }

}  // namespace store
