// The frame difference: which rows of the next screen go to curses, over the
// cells last drawn. A row whose only change is a colour must be drawn.
#include <gtest/gtest.h>

#include "console/frame_diff.h"

namespace {

using console::Cell;
using console::Cells;
using console::RowSet;

RowSet all_shown() { return RowSet().set(); }

TEST(FrameDiff, DrawsEveryRowWhoseCellsWouldLookDifferent) {
  Cells shown{};
  // Cells are stored row by row, 80 to a row. The text has 15 characters, so its "0" is at column
  // 14, the cell that the first rows of the table change.
  for (int x = 0; x < 15; ++x) shown[10 * 80 + x] = {static_cast<unsigned char>("The total is: 0"[x]), 12, 0};
  struct Case {
    const char* name;
    int row;  // 0-based
    int column;
    Cell cell;
    bool drawn;
  };
  // A foreground counts only where a glyph shows it. Byte 0 and a space both look blank, so
  // between them only the background matters.
  const Case cases[] = {
      {"the same cell", 10, 14, {'0', 12, 0}, false},
      {"another character", 10, 14, {'1', 12, 0}, true},
      {"only the foreground of a glyph (light red to light green)", 10, 14, {'0', 10, 0}, true},
      {"only the background of a glyph", 10, 14, {'0', 12, 7}, true},
      {"only the background of a blank", 3, 40, {' ', 7, 4}, true},
      {"a blank in another foreground, which does not show", 3, 40, {' ', 15, 0}, false},
      {"byte 0 for a blank in the same background", 3, 40, {0, 4, 0}, false},
      {"a glyph where a blank was", 24, 79, {'x', 7, 0}, true},
  };
  for (const Case& c : cases) {
    Cells next = shown;
    next[static_cast<std::size_t>(c.row) * 80 + static_cast<std::size_t>(c.column)] = c.cell;
    const RowSet drawn = console::rows_to_draw(shown, all_shown(), next);
    RowSet expected;
    // The whole set is compared, so drawing any other row as well fails too.
    expected[c.row] = c.drawn;
    EXPECT_EQ(drawn, expected) << c.name;
  }
}

TEST(FrameDiff, DrawsTheRowsThatAreNotOnTheTerminal) {
  const Cells cells{};
  RowSet shown = all_shown();
  shown[0] = shown[24] = false;
  const RowSet drawn = console::rows_to_draw(cells, shown, cells);
  // Old and new cells are identical, so the answer comes from `shown` alone: rows 0 and 24 are
  // drawn, and with an empty set all of them.
  EXPECT_EQ(drawn, ~shown);
  EXPECT_EQ(console::rows_to_draw(cells, RowSet(), cells), all_shown()) << "after a size change";
}

}  // namespace
