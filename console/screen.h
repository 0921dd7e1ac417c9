// The 80x25 cell model of the text console: cells, window, cursor and colours,
// and the operations that change them. Pure state, no terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace console {

constexpr int columns = 80;
constexpr int rows = 25;

struct Cell {
  unsigned char ch = ' ';
  std::uint8_t fg = 7;  // 0 to 15
  std::uint8_t bg = 0;  // 0 to 7
  bool operator==(const Cell&) const = default;
};

// Screen coordinates, 1-based, inclusive.
struct Window {
  int left = 1, top = 1, right = columns, bottom = rows;
  bool operator==(const Window&) const = default;
};

struct Cursor {
  int x = 1, y = 1;  // screen column and row
  bool operator==(const Cursor&) const = default;
};

struct Screen {
  std::array<Cell, columns * rows> cells{};
  Window window{};
  Cursor cursor{};
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;

  bool operator==(const Screen&) const = default;

  Cell& at(int x, int y) { return cells[(y - 1) * columns + (x - 1)]; }
  const Cell& at(int x, int y) const { return cells[(y - 1) * columns + (x - 1)]; }

};

void window(Screen& s, int left, int top, int right, int bottom);
void textcolor(Screen& s, int colour);
void textbackground(Screen& s, int colour);
void clrscr(Screen& s);
void clreol(Screen& s);
void gotoxy(Screen& s, int x, int y);

// Text output: one byte into the cell under the cursor, keeping that cell's
// colours; "\n" is a line break. Wraps at column 80, scrolls from row 25.
void put(Screen& s, unsigned char ch);
void write(Screen& s, std::string_view text);
// Moves the cursor back one cell and blanks it (the echo of a typed Backspace).
void unput(Screen& s);

}  // namespace console
