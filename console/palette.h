// The colour pairs for a terminal's palette, and how each console colour
// combination is drawn with them.
#pragma once

#include <array>

namespace console {

// How a cell is drawn on a terminal with a given palette.
struct CellStyle {
  short pair = 0;      // curses colour pair, never 0 when the terminal has colours
  bool bold = false;   // A_BOLD
  bool reverse = false;  // A_REVERSE (monochrome: a non-black background)
  bool blank = false;  // show a blank instead of the glyph (invisible text)
  bool operator==(const CellStyle&) const = default;
};

// The colour pairs for a terminal's palette, and the style of every console
// colour combination. Pure: the caller makes the pairs with init_pair.
class Palette {
 public:
  enum class Mode {
    colour16,    // 16 colours, one pair for each of the 16x8 combinations
    colour8,     // 8 colours: bright foregrounds as bold of the base colour
    monochrome,  // no colours: reverse for a non-black background, bold for bright
  };

  // The CGA colour index (the console's 0-15) as an ANSI colour number.
  static constexpr std::array<short, 16> ansi = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

  // For a terminal with `colours` colours and `pairs` colour pairs (COLORS and
  // COLOR_PAIRS; 0 when it has none).
  Palette(int colours, int pairs);

  Mode mode() const { return mode_; }

  struct PairColours {
    short pair, fg, bg;  // fg and bg as ANSI colour numbers
  };
  // The pairs to make, numbered from 1.
  const std::array<PairColours, 128>& pairs() const { return pairs_; }
  int pair_count() const { return pair_count_; }

  // How a cell with foreground `fg` (0-15) and background `bg` (0-7) is drawn.
  const CellStyle& style(int fg, int bg) const { return styles_[(fg & 15) * 8 + (bg & 7)]; }

 private:
  Mode mode_ = Mode::monochrome;
  std::array<PairColours, 128> pairs_{};
  int pair_count_ = 0;
  std::array<CellStyle, 16 * 8> styles_{};
};

}  // namespace console
