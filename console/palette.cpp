#include "console/palette.h"

namespace console {


Palette::Palette(int colours, int pairs) {
  const int usable = pairs - 1;  // pair 0 is the terminal's default colours: never used
  if (colours >= 16 && usable >= 128) {
    mode_ = Mode::colour16;
    for (int fg = 0; fg < 16; ++fg) {
      for (int bg = 0; bg < 8; ++bg) {
        const auto p = static_cast<short>(1 + pair_count_);
        pairs_[pair_count_++] = {p, ansi[fg], ansi[bg]};
        styles_[fg * 8 + bg] = {p, false, false, false};
      }
    }
    return;
  }

  if (colours >= 8 && usable >= 56) {
    mode_ = Mode::colour8;
    std::array<short, 64> pair_of{};  // by base foreground * 8 + background; 0 for none
    auto make = [&](int f, int b) {
      const auto p = static_cast<short>(1 + pair_count_);
      pairs_[pair_count_++] = {p, ansi[f], ansi[b]};
      pair_of[f * 8 + b] = p;
    };
    for (int f = 0; f < 8; ++f) {
      for (int b = 0; b < 8; ++b) {
        if (f != b) make(f, b);
      }
    }
    // A colour on itself is only visible bright (bold). With 64 pairs one of
    // these does not fit beside the reserved pair 0; the least used goes last.
    for (int c : {0, 7, 1, 4, 2, 3, 5, 6}) {
      if (pair_count_ < usable) make(c, c);
    }
    for (int fg = 0; fg < 16; ++fg) {
      for (int bg = 0; bg < 8; ++bg) {
        const int base = fg & 7;
        const bool bright = fg >= 8;
        const int other = bg == 7 ? 0 : 7;  // a visible foreground on this background
        CellStyle& s = styles_[fg * 8 + bg];
        if (base != bg) {
          s = {pair_of[base * 8 + bg], bright, false, false};
        } else if (!bright) {
          s = {pair_of[other * 8 + bg], false, false, true};  // invisible text: a blank
        } else if (pair_of[base * 8 + bg] != 0) {
          s = {pair_of[base * 8 + bg], true, false, false};
        } else {
          s = {pair_of[other * 8 + bg], true, false, false};  // the nearest that fits
        }
      }
    }
    return;
  }

  mode_ = Mode::monochrome;
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      styles_[fg * 8 + bg] = {0, fg >= 8, bg != 0, fg == bg};
    }
  }
}

}  // namespace console
