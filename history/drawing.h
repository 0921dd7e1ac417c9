// How the history view and the pager draw: the window they open and the
// records they show, one at a time.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/console.h"
#include "store/tokens.h"

namespace history {

// Makes rows `top` to `bottom` the window and clears it, white on black.
inline void open_window(console::Console& con, int top, int bottom) {
  con.window(1, top, 80, bottom);
  con.textcolor(console::colour::white);
  con.textbackground(console::colour::black);
  con.clrscr();
}

// Reads the next record of `file` and writes it on the console whole, one
// buffered piece at a time, so a record of any length takes no more memory
// than a short one. Past the end of the file nothing is written.
inline bool show_next(store::TokenReader& file, console::Console& con) {
  return file.read_token_into([&](const char* piece, std::size_t n) { con.write(std::string_view(piece, n)); });
}

}  // namespace history
