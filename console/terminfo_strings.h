// The few strings of the terminal's description that the backend sends or
// looks at itself, outside curses' drawing. Valid once curses has started on
// the terminal. (Kept apart: <term.h> defines macros such as `columns`.)
#pragma once

#include <string>

namespace console::terminfo {

// Whether the terminal has an alternate screen (smcup and rmcup).
bool has_alternate_screen();

// What the terminal's mouse key (kmous) sends; nullptr when it has none.
const char* mouse_key();

// What gives the terminal back at a crash, when curses cannot run: normal
// colours and attributes, the cursor shown, the keypad in its normal mode,
// the alternate screen left. Padding marks are dropped.
std::string give_back_bytes();

// The move of the cursor to `row`, `column` (from 0), or "" without one.
std::string cursor_to(int row, int column);

}  // namespace console::terminfo
