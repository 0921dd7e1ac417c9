// Shared by the history view, the pager, the copy and the resets.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "console/console.h"
#include "session/session.h"
#include "store/journal.h"
#include "store/ledger.h"
#include "store/tokens.h"

namespace history {

// A counter of the value table as a whole number of records: the fraction
// dropped, not-a-number as 0, and values beyond the range held at its ends.
// Hand-edited main files can hold anything a number text can say.
inline std::int64_t count_of(double value) {
  constexpr double limit = 9223372036854775808.0;  // 2 to the power 63
  if (std::isnan(value)) return 0;
  if (value >= limit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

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

// The files of the history-and-balance reset, for an action about to begin:
// the full history appended to, the history and the save replaced.
void resets_history(store::Action& action);
// The history-and-balance reset inside `action`, which the copy began
// (`begun` false: it could not, and no file changes). The reset marker ends
// the copy's append to the full history when it is still open (`entries`),
// under one fsync.
void histdump(store::Prices& prices, store::Item& items, session::Session& session, store::Action& action,
              bool begun, store::Appender* entries = nullptr);

// The pager, key "3" of the history view; changes nothing.
void pager(const store::Prices& prices, session::Session& session);

// The copy to full history, key "c" of the history view; ends in the
// history-and-balance reset.
void copy(store::Prices& prices, store::Item& items, session::Session& session);

}  // namespace history
