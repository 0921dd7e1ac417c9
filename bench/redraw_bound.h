// The lower bound that terminal output is measured against: the cells whose
// look changed between two screens, and the bytes a minimal encoding of just
// those cells needs on an ANSI (xterm) terminal.
//
// The encoding, per row, chooses the cheapest mix of:
//   - a cursor move: CUP "ESC [ r ; c H" (shorter "ESC [ r H" at column 1),
//     CHA "ESC [ c G" or CUF "ESC [ n C" on the same row; LF (1 byte) to the
//     same column of the next row, CR LF (2) to its first column; or no move
//     at all when a write at column 80 wraps to the next row;
//   - writing a cell: its glyph in UTF-8, after an SGR for the colours that
//     differ from the pen in force ("ESC [ 3x m", "ESC [ 9x m", "ESC [ 4x m",
//     5 bytes; both "ESC [ 3x ; 4x m", 8 bytes). Unchanged cells may be
//     written again when that is cheaper than moving over them;
//   - blanking: EL "ESC [ K" (3 bytes) for a row's tail that is blank in one
//     background, ECH "ESC [ n X" and a move for a run of such blanks;
//   - and, for the whole screen, ED "ESC [ 2 J" (4 bytes) first.
// Then one cursor move to where the screen's cursor stands. The pen carries
// over from one redraw to the next. Scrolling, cursor visibility and the
// terminal's set-up strings are not counted: they are never needed to show
// the cells. The output is taken as not translated (no CR added to LF).
//
// A cell's look is its glyph, its background and, unless it shows no glyph
// (a blank, or text in its own background colour), its foreground.
#pragma once

#include "console/screen.h"

namespace bench {

struct RedrawBound {
  int changed_cells = 0;
  long bytes = 0;
};

class BoundModel {
 public:
  // The first screen, on a terminal whose contents are unknown.
  RedrawBound first(const console::Screen& screen);
  // The next screen, over the one shown before.
  RedrawBound next(const console::Screen& screen);

 private:
  console::Screen shown_{};
  int pen_ = 7 * 8 + 0;  // fg * 8 + bg
};

}  // namespace bench
