// Which rows of the console's cells must be handed to curses again: the
// difference between the cells last drawn and the next screen. Pure, so it is
// tested without a terminal.
#pragma once

#include <array>
#include <bitset>

#include "console/screen.h"

namespace console {

using Cells = std::array<Cell, columns * rows>;
using RowSet = std::bitset<rows>;  // bit y - 1 stands for row y

// Whether cell `b` would look on the terminal as `a` does: the same cell, or
// blanks on the same background, whose foregrounds do not show. (The console
// gives blanks the colour of the last clear, for text written there later.)
bool looks_alike(const Cell& a, const Cell& b);

// The rows of `next` to draw, over `shown` of which only the rows in
// `on_terminal` stand on the terminal. A row is drawn when it is not on the
// terminal or when any of its cells would look different: its text, its
// foreground under a glyph, or its background.
RowSet rows_to_draw(const Cells& shown, const RowSet& on_terminal, const Cells& next);

}  // namespace console
