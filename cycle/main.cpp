// quorvane: the trading ledger on an 80x25 text console.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "console/console.h"
#include "console/curses_console.h"
#include "cycle/drive_location.h"
#include "cycle/ledger_lock.h"
#include "cycle/menu.h"
#include "cycle/typed_input.h"
#include "store/file_system.h"

namespace {

constexpr const char* version_label = "Quorvane v1.4.13-v1ndar";

void usage(std::FILE* out) {
  std::fprintf(out,
               "Usage: quorvane [--help | --version]\n"
               "A keyboard-driven trading ledger for an 80x25 colour text console.\n"
               "The ledger lives in $QUORVANE_DRIVE_C, else $XDG_DATA_HOME/quorvane/drive_c\n"
               "(~/.local/share/quorvane/drive_c). Keys are shown on each screen; x at the\n"
               "main menu ends the program.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      usage(stdout);
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::printf("%s\n", version_label);
      return 0;
    }
    std::fprintf(stderr, "quorvane: unexpected argument '%s'\n", argv[1]);
    usage(stderr);
    return 2;
  }

  std::string error;
  const auto root = cycle::drive_root(error);
  if (!root) {
    std::fprintf(stderr, "quorvane: %s\n", error.c_str());
    return 2;
  }
  const store::Drive drive{*root};

  // Two windows on one ledger would overwrite each other's balance.
  const cycle::LedgerLock lock(*root);
  if (!lock.held()) {
    std::fprintf(stderr, "quorvane: the ledger in %s is open in another window\n", root->c_str());
    return 1;
  }

  try {
    console::CursesBackend terminal;
    console::Console con(terminal);
    cycle::TypedSource typed_source(con);
    store::TokenReader typed(&typed_source, store::TokenReader::Mode::typed);
    session::Session session{con, drive, typed};
    const int status = cycle::run(session);
    // The last screen (the end of program's cleared window) reaches the
    // terminal before it is given back; an ending signal ends the program there.
    terminal.close(con.screen());
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane: %s\n", e.what());
    return 1;
  }
}
