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

// The cheapest way to bring the cells of `from` to those of `to`, starting
// with `pen` and the cursor anywhere (see the header for the moves allowed).
Encoding encode(const Screen& from, const Screen& to, int pen) {
  Costs anywhere;  // rows above done, cursor anywhere
  anywhere.fill(inf);
  anywhere[pen] = 0;
  Costs wrapped, on_row;  // the row above ended at column 80 / somewhere on it
  wrapped.fill(inf);
  on_row.fill(inf);
  static std::array<Costs, columns + 2> at;  // at[p]: cursor at column p of this row, cells left of p done

  for (int y = 1; y <= rows; ++y) {
    std::array<Look, columns + 1> target;
    std::array<int, columns + 2> next_change;  // the first changed column at or after p; 81 for none
    std::array<int, columns + 2> blank_tail;   // the background of an all-blank tail from p, or -1
    for (int x = 1; x <= columns; ++x) target[x] = look(to.at(x, y));
    next_change[columns + 1] = columns + 1;
    blank_tail[columns + 1] = -1;
    for (int x = columns; x >= 1; --x) {
      next_change[x] = same_look(look(from.at(x, y)), target[x]) ? next_change[x + 1] : x;
      const bool blank = target[x].blank;
      if (x == columns) {
        blank_tail[x] = blank ? target[x].bg : -1;
      } else {
        blank_tail[x] = blank && blank_tail[x + 1] == target[x].bg ? target[x].bg : -1;
      }
    }

    for (auto& c : at) c.fill(inf);
    Costs done;  // every change on this row made, cursor on the row
    done.fill(inf);
    for (int s = 0; s < pens; ++s) {
      at[1][s] = std::min(wrapped[s], on_row[s] + 2);  // no move, or CR LF
      if (anywhere[s] >= inf) continue;
      for (int q = 1; q <= std::min(next_change[1], columns); ++q) at[q][s] = std::min(at[q][s], anywhere[s] + cup(y, q));
    }
    for (int p = 1; p <= columns; ++p) {
      const Look& cell = target[p];
      for (int s = 0; s < pens; ++s) {
        const long a = at[p][s];
        if (a >= inf) continue;
        if (next_change[p] > columns) done[s] = std::min(done[s], a);
        const int need = cell.blank ? (s / 8) * 8 + cell.bg : cell.fg * 8 + cell.bg;
        at[p + 1][need] = std::min(at[p + 1][need], a + sgr(s, need) + utf8_length(cell.glyph));
        for (int q = p + 1; q <= std::min(next_change[p], columns); ++q) {
          at[q][s] = std::min(at[q][s], a + move_on_row(y, p, q));
        }
        if (blank_tail[p] >= 0 && next_change[p] <= columns) {
          const int erase = (s / 8) * 8 + blank_tail[p];
          done[erase] = std::min(done[erase], a + sgr(s, erase) + 3);
        }
      }
    }
    for (int s = 0; s < pens; ++s) {
      done[s] = std::min(done[s], at[columns + 1][s]);
      if (next_change[1] > columns) anywhere[s] = std::min(anywhere[s], done[s]);
      else anywhere[s] = done[s];
    }
    wrapped = at[columns + 1];
    on_row = done;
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
