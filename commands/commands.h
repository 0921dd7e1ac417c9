// The commands that read the ledger and write to standard output, never to
// the drive, the terminal or the ledger lock: `status`, `export` and `report`.
// They work while the interactive program runs: saves replace files whole and
// appends go out in one write, and what a command reads is of one state of
// the ledger (steady.h). The commands that change the ledger, `buy`, `sell`
// and `item`, stand apart in trade_commands.h: they take the lock.
//
//   commands.h     the dispatcher: arguments, the drive, exit statuses
//   entry.h        a history entry split into its fields
//   records.h      the records of a file, streamed, however long they are
//   output.h       buffered standard output, code page 437 text as UTF-8
//   csv.h          CSV fields and lines
//   json.h         JSON strings and numbers
//   steady.h       reading the ledger as one state while the program runs
//   status.h       `status`: the main menu's status line
//   export.h       `export`: one row per record of a file
//   report.h       `report`: profit per item from the item logs
//   item_argument.h an item name given as an argument
//   trade_commands.h `buy`, `sell` and `item`: the screens' changes from the shell
#pragma once

#include <string_view>

namespace commands {

// Exit statuses.
constexpr int done = 0;
constexpr int nothing_to_read = 1;
constexpr int bad_usage = 2;

// The usage lines of the commands, for --help.
extern const char* const usage_text;

// True when `word` names one of the commands.
bool is_command(std::string_view word);

// Runs the command in args[0] with its arguments args[1..count) on the drive
// that store::find_drive_root finds; returns the exit status. Errors are one
// line on standard error.
int run(int count, char** args);

}  // namespace commands
