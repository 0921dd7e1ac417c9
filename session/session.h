// What every operation works with besides the value table and the item name:
// the console, drive C: and standard input; and the end of program, which the
// main menu and the history view both reach.
//   session.h           the session and `end_of_program`
//   end_of_program.cpp  the end of program
#pragma once

#include "console/console.h"
#include "store/file_system.h"
#include "store/ledger_lock.h"
#include "store/tokens.h"

namespace session {

struct Session {
  console::Console& con;
  const store::Drive& drive;
  store::TokenReader& typed;  // standard input, one stream for the whole run
  // The ledger's lock, moved to the data folder when start-up makes it.
  store::LedgerLock* lock = nullptr;
  // What the main menu's load could not read, handed to the action the menu
  // runs next: no file named here is replaced.
  store::LoadReport last_load{};
};

// Clears the window in force and ends the program; nothing is saved.
[[noreturn]] void end_of_program(Session& session);

}  // namespace session
