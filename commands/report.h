// `report`: per item log, the units bought and the gp spent on them, the
// units sold and the gp earned, the average buy and sell prices, the net
// (earned minus spent) and the units still held (bought minus sold); sorted
// by net, highest first, then a total row. Records of a log that are not
// entries are counted, not summed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "commands/output.h"
#include "store/file_system.h"
#include "store/tokens.h"

namespace commands {

struct ItemTotals {
  std::string item;  // the log's name without ".txt", code page 437
  double bought = 0, spent = 0, sold = 0, earned = 0;
  long long unparsed = 0;
};

// The sums of the item log of `item`.
ItemTotals tally(store::TokenReader& log, std::string_view item);

// Every item log in the item log directory, in the report's order; none, and
// why in `error`, when one of them or the folder cannot be read.
std::vector<ItemTotals> tally_item_logs(const store::Drive& drive, std::string& error);

void write_report(const std::vector<ItemTotals>& items, Format format, Output& out);

}  // namespace commands
