/*
 * Compares two sets of cells row by row; one differing cell marks its whole row for drawing.
 */
#include "console/frame_diff.h"

#include <algorithm>

namespace console {

namespace {

// Byte 0 counts as a space: swapping one for the other on the same background redraws nothing.
bool is_blank(const Cell& c) { return c.ch == ' ' || c.ch == 0; }

}  // namespace

bool looks_alike(const Cell& a, const Cell& b) { return a == b || (is_blank(a) && is_blank(b) && a.bg == b.bg); }

RowSet rows_to_draw(const Cells& shown, const RowSet& on_terminal, const Cells& next) {
  RowSet draw;
  for (int y = 0; y < rows; ++y) {
    const auto from = static_cast<std::size_t>(y) * columns;
    const bool same = std::equal(shown.begin() + from, shown.begin() + from + columns, next.begin() + from, looks_alike);
    draw[y] = !on_terminal[y] || !same;
  }
  return draw;
}

}  // namespace console
