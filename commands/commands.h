// The commands that read the ledger and write to standard output, never to
// the drive, the terminal or the ledger lock: `status`, `export`, `report` and
// `check`. They work while the interactive program runs: saves replace files
// whole and appends go out in one write, and what a command reads is of one
// state of the ledger (steady.h).
//
//   commands.h     the dispatcher: the table of commands, arguments, the
//                  drive, exit statuses, usage errors
//   entry.h        a history entry split into its fields, with its note
//   records.h      the records of a file, streamed, however long they are
//   readable.h     whether a ledger file can be read, and why not
//   output.h       buffered standard output, code page 437 text as UTF-8
//   csv.h          CSV fields and lines
//   json.h         JSON strings and numbers, exact numbers
//   steady.h       reading the ledger as one state while the program runs
//   status.h       `status`: the main menu's status line
//   export.h       `export`: one row per record of a file
//   report.h       `report`: profit per item from the item logs
//   check.h        `check`: whether the ledger's files add up
//   trade_commands.h  `buy`, `sell` and `item`: the screens' changes from the
//                  shell, under the ledger's lock (they stand outside the table)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/output.h"
#include "store/file_system.h"
#include "store/ledger.h"

namespace commands {

// Exit statuses.
constexpr int done = 0;
constexpr int nothing_to_read = 1;  // also: the ledger does not add up, a write failed
constexpr int bad_usage = 2;

// The second line of every usage error.
constexpr const char* try_help = "Try 'quorvane --help'.";

// The usage lines of the commands, for --help.
extern const std::string usage_text;

// The words after the command: operands in order, and the format asked for.
struct Arguments {
  std::vector<std::string_view> operands;
  Format format = Format::plain;
};

// A mistake in the arguments: "quorvane: MESSAGE", the hint, status 2.
struct UsageError {
  std::string message;
};

// One command: its word, its usage line (after "quorvane "), one line of what
// it does, the formats it takes besides its plain one, what checks its
// operands (throwing UsageError) before the ledger is read, and what runs it
// on drive C:.
struct Command {
  std::string_view name;
  std::string_view usage;
  std::string_view summary;
  bool csv, json;
  void (*check_operands)(const Arguments& a, std::string_view name);
  int (*run)(const Arguments& a, const store::Drive& drive, Output& out);
};

// True when `word` names one of the commands.
bool is_command(std::string_view word);

// Prints "quorvane: MESSAGE" and the hint on standard error; returns bad_usage.
int usage_error(const std::string& message);

// An item name typed as an argument in UTF-8, as the ledger stores it: the
// code page 437 bytes that show it, and '?' for a character the code page
// lacks (as the item prompt takes it); an argument that is not UTF-8 is taken
// byte for byte.
store::Item item_from_argument(std::string_view arg);
// The same, cut to the first item_limit bytes as the program keeps a typed name.
store::Item typed_item(std::string_view arg);

// Runs the command in args[0] (one that is_command knows) with its arguments
// args[1..count) on the drive that store::find_drive_root finds; returns the
// exit status. Errors are one line on standard error.
int run(int count, char** args);

}  // namespace commands
