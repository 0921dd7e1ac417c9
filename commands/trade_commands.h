// The commands that change the ledger, each with exactly the effect of its
// screen: `buy` and `sell` (key "1", the money, the quantity, key "2" on the
// buy or the sell screen) and `item` (key "4" and a name). Each takes the
// ledger's lock for its action as the program does, undoes what a crash left,
// writes its change as one action and prints the new status line.
#pragma once

#include <string>
#include <string_view>

#include "commands/commands.h"
#include "store/file_system.h"
#include "store/ledger.h"

namespace commands {

// The usage lines of these commands, for --help.
extern const char* const trade_usage_text;

// True when `word` names one of these commands.
bool is_trade_command(std::string_view word);

// What a command asks for, once its arguments are read.
struct TradeRequest {
  enum class What { buy, sell, item };
  What what = What::buy;
  double cash = 0, amount = 0;  // buy and sell
  store::Item name;             // item, cut as the prompt cuts it
};

// Carries out `request` on `drive`, whose lock is held, as the program's start
// and one action would: a journal left by a crash is undone, the folders
// made, the ledger loaded, and the trade or the item change written. False,
// and why in `error`, when it did not take effect; the files are then as
// before it (the journal rolled back what was written).
bool carry_out(const store::Drive& drive, const TradeRequest& request, std::string& error);

// Runs the command in args[0] with its arguments args[1..count); returns the
// exit status. Errors are one line on standard error.
int run_trade(int count, char** args);

}  // namespace commands
