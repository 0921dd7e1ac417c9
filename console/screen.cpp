/*
 * Changes a Screen in place. The window bounds clearing and cursor placement, while text output
 * wraps and scrolls over the whole screen. The current colours reach cells only through clearing;
 * written text keeps what its cell already has.
 */
#include "console/screen.h"

#include <algorithm>

namespace console {

void window(Screen& s, int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > columns || bottom > rows || left > right || top > bottom) return;
  s.window = {left, top, right, bottom};
  s.cursor = {left, top};
}

void textcolor(Screen& s, int colour) { s.fg = static_cast<std::uint8_t>(colour & 15); }

void textbackground(Screen& s, int colour) { s.bg = static_cast<std::uint8_t>(colour & 7); }

void clrscr(Screen& s) {
  const Cell blank{' ', s.fg, s.bg};
  for (int y = s.window.top; y <= s.window.bottom; ++y)
    for (int x = s.window.left; x <= s.window.right; ++x) s.at(x, y) = blank;
  s.cursor = {s.window.left, s.window.top};
}

void clreol(Screen& s) {
  const Cell blank{' ', s.fg, s.bg};
  // Clears nothing when the cursor stands right of the window, where put can take it.
  for (int x = s.cursor.x; x <= s.window.right; ++x) s.at(x, s.cursor.y) = blank;
}

void gotoxy(Screen& s, int x, int y) {
  const int sx = s.window.left + x - 1;
  const int sy = s.window.top + y - 1;
  // With the window's left at 10, x = 1 is column 10; a target outside the window leaves the
  // cursor alone.
  if (x < 1 || y < 1 || sx > s.window.right || sy > s.window.bottom) return;
  s.cursor = {sx, sy};
}

namespace {

// The whole screen moves up one row; the new bottom row is blank in the colours
// its first cell had, whatever the window.
void scroll_up(Screen& s) {
  const Cell first = s.at(1, rows);
  // The ranges overlap; a forward copy works because the target starts first.
  std::copy(s.cells.begin() + columns, s.cells.end(), s.cells.begin());
  std::fill(s.cells.end() - columns, s.cells.end(), Cell{' ', first.fg, first.bg});
}

void line_break(Screen& s) {
  s.cursor.x = 1;
  if (s.cursor.y == rows)
    scroll_up(s);
  else
    ++s.cursor.y;
}

}  // namespace

void put(Screen& s, unsigned char ch) {
  if (ch == '\n') {
    line_break(s);
    return;
  }
  s.at(s.cursor.x, s.cursor.y).ch = ch;
  // The wrap comes at once: a byte put at column 80 of row 25 scrolls and leaves the cursor at
  // column 1.
  if (s.cursor.x == columns)
    line_break(s);
  else
    ++s.cursor.x;
}

void write(Screen& s, std::string_view text) {
  for (char c : text) put(s, static_cast<unsigned char>(c));
}

void unput(Screen& s) {
  if (s.cursor.x > 1) {
    --s.cursor.x;
  } else if (s.cursor.y > 1) {
    s.cursor.x = columns;
    --s.cursor.y;
  } else {
    return;
  }
  s.at(s.cursor.x, s.cursor.y).ch = ' ';
}

}  // namespace console
