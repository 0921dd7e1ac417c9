// `status`: the main menu's status line as one line of text, for a shell
// prompt or a status bar: the item with its prices, the balance and, while
// the balance is not positive, the break-even figure or "change the sell
// price" when the sell price is 0. Numbers in the system's number text.
#pragma once

#include "commands/output.h"
#include "store/file_system.h"

namespace commands {

void status(const store::Drive& drive, Format format, Output& out);

}  // namespace commands
