// quorvane: the trading ledger on an 80x25 text console.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "commands/commands.h"
#include "commands/trade_commands.h"
#include "console/console.h"
#include "console/curses_console.h"
#include "store/drive_location.h"
#include "cycle/menu.h"
#include "cycle/version.h"
#include "cycle/typed_input.h"
#include "store/file_system.h"
#include "store/ledger_lock.h"
#include "store/ledger_files.h"

namespace {

void usage(std::FILE* out) {
  std::fprintf(out,
               "Usage: quorvane [--help | --version]\n"
               "%s%s"
               "A keyboard-driven trading ledger for an 80x25 colour text console.\n"
               "The ledger lives in $QUORVANE_DRIVE_C, else $XDG_DATA_HOME/quorvane/drive_c\n"
               "(~/.local/share/quorvane/drive_c). Keys are shown on each screen; x at the\n"
               "main menu ends the program.\n"
               "Four commands read the ledger, write to standard output and change nothing:\n"
               "status prints the status line, export one row per record of a file (CSV, or\n"
               "JSON Lines with --json), report the profit per item from the item logs,\n"
               "check whether the files add up. buy, sell and item record a trade or change\n"
               "the item from the shell, as the screens do. COMMAND --help shows one\n"
               "command's usage.\n"
               "More in the manual page, quorvane(1).\n",
               commands::usage_text.c_str(), commands::trade_usage_text);
}

// A start that cannot go ahead, once the terminal is taken: reported after
// the terminal is given back.
struct Refused {
  int status;
  std::string why;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && commands::is_command(argv[1])) return commands::run(argc - 1, argv + 1);
  if (argc > 1 && commands::is_trade_command(argv[1])) return commands::run_trade(argc - 1, argv + 1);
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      usage(stdout);
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::printf("%s\n", cycle::version::label);
      return 0;
    }
    return commands::usage_error(std::string("unexpected argument '") + argv[1] + "'");
  }

  std::string error;
  // Where the ledger is; nothing is made before the start is known to go ahead.
  const auto root = store::drive_location(error);
  if (!root) {
    std::fprintf(stderr, "quorvane: %s\n", error.c_str());
    return 2;
  }
  const store::Drive drive{*root};

  // Two windows on one ledger would overwrite each other's balance. A ledger
  // that is open refuses here already, before the terminal is touched. The
  // lock is on the nearest folder of the drive that exists, and moves to the
  // data folder once that is made.
  store::LedgerLock lock;
  if (const auto taken = lock.take(drive);
      taken == store::LedgerLock::State::busy || taken == store::LedgerLock::State::failed) {
    std::fprintf(stderr, "quorvane: %s\n", lock.refusal(*root).c_str());
    return 1;
  }

  try {
    console::CursesBackend terminal;  // refuses what is no terminal, or one without a screen
    if (!store::make_drive_root(*root, error)) throw Refused{2, error};
    // A folder that cannot be made stops nothing: the program runs on in
    // memory, locked on the nearest folder that exists.
    store::make_directories(drive);
    if (lock.take(drive) == store::LedgerLock::State::busy || !lock.held()) throw Refused{1, lock.refusal(*root)};
    console::Console con(terminal);
    cycle::TypedSource typed_source(con);
    store::TokenReader typed(&typed_source, store::TokenReader::Mode::typed);
    session::Session session{con, drive, typed, &lock};
    const int status = cycle::run(session);
    // The last screen (the end of program's cleared window) reaches the
    // terminal before it is given back; an ending signal ends the program there.
    terminal.close(con.screen());
    return status;
  } catch (const Refused& r) {
    // The terminal is given back by now.
    std::fprintf(stderr, "quorvane: %s\n", r.why.c_str());
    return r.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane: %s\n", e.what());
    return 1;
  }
}
