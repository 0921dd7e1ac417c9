// Start-up, the main menu and the main cycle.
//   menu.h         `startup`, `menu` (one pass) and `run` (the main cycle);
//                  the colour of the title line's prices
//   typed_input.h  standard input as lines typed on the console, with echo
//   version.h.in   the version, generated into the build folder from CMake's
//   main.cpp       the program's entry: the command line, drive C:, the lock,
//                  the terminal, then the main cycle
#pragma once

#include "session/session.h"
#include "store/ledger.h"

namespace cycle {

// Start-up steps 1 to 3: the data directories, a zeroed table, a clear screen.
// Also what a key outside the main menu's key table runs.
void startup(store::Prices& prices, session::Session& session);

// One pass: load, draw the main menu, read one key and run its action.
void menu(store::Prices& prices, store::Item& items, session::Session& session);

// Start-up, then the main cycle until the program ends; returns the exit status.
int run(session::Session& session);

// The colour of both prices on the title line.
inline int price_colour(double buyprice, double sellprice) {
  if (sellprice == buyprice) return console::colour::yellow;
  return sellprice > buyprice ? console::colour::green : console::colour::light_red;
}

}  // namespace cycle
