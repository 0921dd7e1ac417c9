// `status`: the main menu's status line as one line of text, for a shell
// prompt or a status bar: the item with its prices, the balance and, while
// the balance is not positive, the break-even figure or "change the sell
// price" when the sell price is 0. Numbers in the system's number text.
#pragma once

#include <string>

#include "commands/output.h"
#include "store/file_system.h"
#include "store/ledger.h"

namespace commands {

// What the status line shows: the value table and the item name as loaded.
struct StatusFigures {
  store::Prices prices{};
  store::Item items;
  // Why there are no figures: a file that is there but cannot be read, or a
  // drive with no ledger files yet.
  std::string error;
};

StatusFigures read_status(const store::Drive& drive);
void write_status(const StatusFigures& figures, Format format, Output& out);

}  // namespace commands
