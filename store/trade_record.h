// A trade as the buy and sell screens record it on key "2", worked out once
// for the screens and the commands: the unit price, the balance, the history
// entry, the counters and the stored price, and the trade's one action. And
// the item change's one file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "store/file_system.h"
#include "store/ledger.h"

namespace store {

enum class Deal { purchase, sale };

// Where the unit price of a purchase (`buyprice`) or a sale (`sellprice`)
// starts from and where the trade stores it.
std::size_t price_slot(Deal deal);

// The unit price that money and quantity give: money divided by quantity. A
// quantity of 0 never divides, and the price stays `price`.
double unit_price(double cash, double amount, double price);

// The trade applied to the table: a quantity other than 0 changes the balance
// by its total (a purchase costs, a sale earns) and adds 1 to both counters;
// in every case `price` becomes the stored price. Returns the history entry,
// without its line break; empty for a quantity of 0, when nothing is recorded.
std::string apply_trade(Deal deal, double amount, double price, Prices& prices, const Item& items);

// A recorded trade as one action: `entry` (none when empty) and a line break
// to the history file and the item log, then the save. All or nothing. False
// when it did not take effect: the journal could not be written (nothing
// changed) or a write failed (the action is rolled back). A file that the
// file system will not open takes nothing and is no failure. `last_load` is
// the report of the load the table came from.
bool record_trade(const Drive& drive, const LoadReport& last_load, std::string_view entry, const Prices& prices,
                  const Item& items);

// The item change: the item file replaced whole by `name` and nothing else,
// so a failed write leaves the old name. False when it was not written (also
// when `last_load`, the report of the load before it, names the item file).
[[nodiscard]] bool change_item(const Drive& drive, const LoadReport& last_load, std::string_view name);

}  // namespace store
