#include "bench/redraw_bound.h"

#include <algorithm>
#include <array>

#include "console/cp437.h"

namespace bench {

namespace {

using console::columns;
using console::rows;
using console::Screen;

constexpr long inf = 1L << 40;
constexpr int pens = 16 * 8;  // fg * 8 + bg
using Costs = std::array<long, pens>;

int digits(int n) { return n >= 10 ? 2 : 1; }  // rows and columns stay below 100

long cup(int y, int x) {
  if (x == 1) return y == 1 ? 3 : 3 + digits(y);
  return 4 + digits(y) + digits(x);
}

long move_on_row(int y, int from, int to) {
  const int n = to - from;
  const long cuf = n == 1 ? 3 : 3 + digits(n);
  const long cha = 3 + digits(to);
  return std::min({cup(y, to), cuf, cha});
}

long sgr(int from, int to) {
  if (from == to) return 0;
  const bool fg = from / 8 != to / 8;
  const bool bg = from % 8 != to % 8;
  return fg && bg ? 8 : 5;
}

int utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

struct Look {
  char32_t glyph;
  int fg, bg;
  bool blank;
};

Look look(const console::Cell& c) {
  Look l{c.ch == 0 ? U' ' : console::cp437_to_unicode(c.ch), c.fg & 15, c.bg & 7, false};
  l.blank = l.glyph == U' ' || l.fg == l.bg;
  if (l.blank) l.glyph = U' ';
  return l;
}

bool same_look(const Look& a, const Look& b) {
  return a.bg == b.bg && a.blank == b.blank && (a.blank || (a.glyph == b.glyph && a.fg == b.fg));
}

int changed_cells(const Screen& from, const Screen& to) {
  int n = 0;
  for (std::size_t i = 0; i < to.cells.size(); ++i) n += !same_look(look(from.cells[i]), look(to.cells[i]));
  return n;
}

struct Encoding {
  long bytes;
  int pen;
};

long erase_chars(int n) { return n == 1 ? 3 : 3 + digits(n); }  // ECH "ESC [ n X"

// The cheapest way to bring the cells of `from` to those of `to`, starting
// with `pen` and the cursor anywhere (see the header for the moves allowed).
Encoding encode(const Screen& from, const Screen& to, int pen) {
  Costs anywhere;  // rows above done, cursor anywhere
  anywhere.fill(inf);
  anywhere[pen] = 0;
  Costs wrapped, on_row;  // the row above ended past column 80 / somewhere on it
  wrapped.fill(inf);
  on_row.fill(inf);
  // at[p]: cursor at column p of this row, the changes left of p made;
  // rest[p]: cursor at column p, every change on the row made.
  static std::array<Costs, columns + 2> at, rest, rest_above;
  for (auto& c : rest_above) c.fill(inf);

  for (int y = 1; y <= rows; ++y) {
    std::array<Look, columns + 1> target;
    std::array<int, columns + 2> next_change;  // the first changed column at or after p; 81 for none
    std::array<int, columns + 2> blank_run;    // how many blanks of one background start at p
    for (int x = 1; x <= columns; ++x) target[x] = look(to.at(x, y));
    next_change[columns + 1] = columns + 1;
    blank_run[columns + 1] = 0;
    for (int x = columns; x >= 1; --x) {
      next_change[x] = same_look(look(from.at(x, y)), target[x]) ? next_change[x + 1] : x;
      if (!target[x].blank) blank_run[x] = 0;
      else if (x < columns && target[x + 1].blank && target[x + 1].bg == target[x].bg) blank_run[x] = blank_run[x + 1] + 1;
      else blank_run[x] = 1;
    }

    for (auto& c : at) c.fill(inf);
    for (auto& c : rest) c.fill(inf);
    const int first_change = std::min(next_change[1], columns);
    for (int s = 0; s < pens; ++s) {
      at[1][s] = std::min(wrapped[s], on_row[s] + 2);  // no move, or CR LF
      for (int q = 1; q <= first_change; ++q) {
        at[q][s] = std::min({at[q][s], rest_above[q][s] + 1, anywhere[s] + cup(y, q)});  // LF, or CUP
      }
    }
    for (int p = 1; p <= columns; ++p) {
      const Look& cell = target[p];
      const int reach = std::min(next_change[p], columns);  // moving further would skip a change
      for (int s = 0; s < pens; ++s) {
        const long a = at[p][s];
        if (a >= inf) continue;
        if (next_change[p] > columns) rest[p][s] = std::min(rest[p][s], a);
        const int need = cell.blank ? (s / 8) * 8 + cell.bg : cell.fg * 8 + cell.bg;
        at[p + 1][need] = std::min(at[p + 1][need], a + sgr(s, need) + utf8_length(cell.glyph));
        for (int q = p + 1; q <= reach; ++q) at[q][s] = std::min(at[q][s], a + move_on_row(y, p, q));
        if (blank_run[p] == 0) continue;
        const int erase = (s / 8) * 8 + cell.bg;
        const long pen_cost = a + sgr(s, erase);
        if (p + blank_run[p] > columns) {
          rest[p][erase] = std::min(rest[p][erase], pen_cost + 3);  // EL
        }
        for (int n = 2; n <= blank_run[p] && p + n <= columns; ++n) {
          at[p + n][erase] = std::min(at[p + n][erase], pen_cost + erase_chars(n) + move_on_row(y, p, p + n));
        }
      }
    }
    for (int s = 0; s < pens; ++s) {
      long done = at[columns + 1][s];
      for (int p = 1; p <= columns; ++p) done = std::min(done, rest[p][s]);
      anywhere[s] = next_change[1] > columns ? std::min(anywhere[s], done) : done;
      on_row[s] = done;
    }
    wrapped = at[columns + 1];
    rest_above = rest;
  }
  const auto best = std::min_element(anywhere.begin(), anywhere.end());
  return {*best, static_cast<int>(best - anywhere.begin())};
}

long cursor_move(const Screen& s) {
  return cup(std::clamp(s.cursor.y, 1, rows), std::clamp(s.cursor.x, 1, columns));
}

constexpr long erase_display = 4;  // ESC [ 2 J

}  // namespace

RedrawBound BoundModel::first(const Screen& screen) {
  const Screen blank{};
  const Encoding e = encode(blank, screen, 7 * 8 + 0);
  RedrawBound b{changed_cells(blank, screen), erase_display + e.bytes + cursor_move(screen)};
  shown_ = screen;
  pen_ = e.pen;
  return b;
}

RedrawBound BoundModel::next(const Screen& screen) {
  RedrawBound b{changed_cells(shown_, screen), 0};
  Encoding e = encode(shown_, screen, pen_);
  // Or erase the whole screen in black first and draw what is not blank.
  const int black = (pen_ / 8) * 8;
  Encoding cleared = encode(Screen{}, screen, black);
  cleared.bytes += sgr(pen_, black) + erase_display;
  if (cleared.bytes < e.bytes) e = cleared;
  const bool cursor_moved = !(screen.cursor == shown_.cursor);
  b.bytes = e.bytes + (b.changed_cells > 0 || cursor_moved ? cursor_move(screen) : 0);
  shown_ = screen;
  pen_ = e.pen;
  return b;
}

}  // namespace bench
