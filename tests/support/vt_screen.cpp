/*
 * Bytes pass through a state machine whose state outlives each call, so an escape sequence or
 * UTF-8 character split between two feeds resumes where it stopped. Printable characters go to
 * put() and finished control sequences to control_sequence(); both work on one grid with a
 * zero-based cursor and an inclusive scroll region. Reading goes the other way: row() and dump()
 * take one-based rows and turn the stored code points back into UTF-8.
 */
#include "support/vt_screen.h"

#include <algorithm>
#include <cstdlib>

namespace faults {

namespace {

// Both ends are inclusive, hence the + 1 for std::fill.
void blank(std::array<char32_t, VtScreen::columns>& line, int from, int to) {
  std::fill(line.begin() + from, line.begin() + to + 1, U' ');
}

// The code point's size picks the length: U+20AC falls in the three-byte range and becomes E2 82
// AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

VtScreen::VtScreen() {
  for (auto& line : grid_) blank(line, 0, columns - 1);
  // The grids have no initial values of their own, so the saved one is blanked here too.
  saved_grid_ = grid_;
}

std::string VtScreen::row(int y) const {
  std::string text;
  // at() throws for a row outside 1 to 25; row 0 wraps round to a huge index.
  for (char32_t c : grid_.at(static_cast<std::size_t>(y - 1))) append_utf8(text, c);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string VtScreen::dump() const {
  std::string text;
  for (int y = 1; y <= rows; ++y) {
    text += (y < 10 ? " " : "") + std::to_string(y) + "|" + row(y) + "\n";
  }
  return text;
}

// Takes zero-based positions and clamps them, so callers may pass sums that run off the screen.
// Moving also cancels a pending wrap.
void VtScreen::move_to(int y, int x) {
  y_ = std::clamp(y, 0, rows - 1);
  x_ = std::clamp(x, 0, columns - 1);
  wrap_pending_ = false;
}

void VtScreen::scroll_up(int top, int bottom, int n) {
  for (int i = 0; i < n; ++i) {
    // Copies from the top down so that each row is read before it is overwritten; scroll_down()
    // runs the other way for the same reason.
    for (int y = top; y < bottom; ++y) grid_[y] = grid_[y + 1];
    blank(grid_[bottom], 0, columns - 1);
  }
}

void VtScreen::scroll_down(int top, int bottom, int n) {
  for (int i = 0; i < n; ++i) {
    for (int y = bottom; y > top; --y) grid_[y] = grid_[y - 1];
    blank(grid_[top], 0, columns - 1);
  }
}

// The column is kept. Only the region's last row scrolls; a cursor below the region stops at the
// screen's last row.
void VtScreen::line_feed() {
  if (y_ == bottom_) {
    scroll_up(top_, bottom_, 1);
  } else if (y_ < rows - 1) {
    ++y_;
  }
  wrap_pending_ = false;
}

void VtScreen::reverse_index() {
  if (y_ == top_) {
    scroll_down(top_, bottom_, 1);
  } else if (y_ > 0) {
    --y_;
  }
  wrap_pending_ = false;
}

void VtScreen::erase(int y, int from, int to) { blank(grid_[y], std::max(from, 0), std::min(to, columns - 1)); }

// The wrap is deferred: the 80th character leaves the cursor on the last column, and only the 81st
// moves to the next row. Filling the bottom right cell therefore does not scroll the screen.
void VtScreen::put(char32_t c) {
  if (wrap_pending_) {
    x_ = 0;
    line_feed();
  }
  grid_[y_][x_] = c;
  last_ = c;
  if (x_ == columns - 1) {
    wrap_pending_ = true;
  } else {
    ++x_;
  }
}

// Both an empty and an absent parameter give the fallback: in "5;;7" index 1 is empty and index 3
// is absent.
int VtScreen::param(std::string_view params, int index, int fallback) const {
  int i = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t cut = params.find(';', start);
    if (i == index) {
      const std::string piece(params.substr(start, cut == std::string_view::npos ? cut : cut - start));
      return piece.empty() ? fallback : std::atoi(piece.c_str());
    }
    if (cut == std::string_view::npos) return fallback;
    start = cut + 1;
    ++i;
  }
}

void VtScreen::control_sequence(char final, std::string_view params) {
  if (!params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '=')) {
    // Private modes: only the alternate screen changes what is shown.
    const std::string_view modes = params.substr(1);
    if ((final == 'h' || final == 'l') && (modes == "1049" || modes == "47" || modes == "1047")) {
      const bool to_alternate = final == 'h';
      // Acting on a repeated switch would swap the normal screen back in and blank it.
      if (to_alternate != alternate_) {
        std::swap(grid_, saved_grid_);
        if (to_alternate)
          for (auto& line : grid_) blank(line, 0, columns - 1);
        alternate_ = to_alternate;
      }
    }
    return;
  }
  // For counts, a missing or zero parameter means 1.
  const int n = std::max(param(params, 0, 1), 1);
  switch (final) {
    case 'H':
    // Parameters are one-based: "10;5" goes to row 9, column 4 here. An explicit 0 becomes -1,
    // which move_to() clamps to 0.
    case 'f': move_to(param(params, 0, 1) - 1, param(params, 1, 1) - 1); break;
    case 'A': move_to(y_ - n, x_); break;
    case 'B': move_to(y_ + n, x_); break;
    case 'C': move_to(y_, x_ + n); break;
    case 'D': move_to(y_, x_ - n); break;
    case 'G': move_to(y_, n - 1); break;
    case 'd': move_to(n - 1, x_); break;
    case 'K':
      switch (param(params, 0, 0)) {
        case 0: erase(y_, x_, columns - 1); break;
        case 1: erase(y_, 0, x_); break;
        default: erase(y_, 0, columns - 1); break;
      }
      break;
    case 'J':
      switch (param(params, 0, 0)) {
        case 0:
          erase(y_, x_, columns - 1);
          for (int y = y_ + 1; y < rows; ++y) erase(y, 0, columns - 1);
          break;
        case 1:
          for (int y = 0; y < y_; ++y) erase(y, 0, columns - 1);
          erase(y_, 0, x_);
          break;
        default:
          for (int y = 0; y < rows; ++y) erase(y, 0, columns - 1);
          break;
      }
      break;
    case 'X': erase(y_, x_, x_ + n - 1); break;
    case '@': {
      auto& line = grid_[y_];
      // Runs right to left so that cells are read before being overwritten. With the cursor at 10
      // and n = 2, cell 12 takes cell 10, and cells 10 and 11 go blank.
      for (int x = columns - 1; x >= x_; --x) line[x] = x - n >= x_ ? line[x - n] : U' ';
      break;
    }
    case 'P': {
      auto& line = grid_[y_];
      for (int x = x_; x < columns; ++x) line[x] = x + n < columns ? line[x + n] : U' ';
      break;
    }
    case 'L':
      // Inserting lines scrolls only the part from the cursor's row to the region's end; outside
      // the region it does nothing.
      if (y_ >= top_ && y_ <= bottom_) scroll_down(y_, bottom_, n);
      break;
    case 'M':
      if (y_ >= top_ && y_ <= bottom_) scroll_up(y_, bottom_, n);
      break;
    case 'S': scroll_up(top_, bottom_, n); break;
    case 'T': scroll_down(top_, bottom_, n); break;
    case 'b':
      for (int i = 0; i < n; ++i) put(last_);
      break;
    case 'r':
      top_ = std::clamp(param(params, 0, 1) - 1, 0, rows - 1);
      // The bottom is clamped to no less than the top, which the scroll loops rely on. "5;20"
      // gives rows 4 to 19, no parameters the whole screen.
      bottom_ = std::clamp(param(params, 1, rows) - 1, top_, rows - 1);
      move_to(0, 0);
      break;
    default: break;  // colours, modes, window reports: nothing that is shown
  }
}

void VtScreen::feed(std::string_view bytes) {
  for (const char ch : bytes) {
    const unsigned char b = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::ground:
        // A continuation byte adds six bits, and the last one shows the character. Any other byte
        // drops the unfinished character and is then handled on its own.
        if (utf8_left_ > 0 && (b & 0xC0) == 0x80) {
          utf8_ = (utf8_ << 6) | (b & 0x3F);
          if (--utf8_left_ == 0) put(utf8_);
          continue;
        }
        utf8_left_ = 0;
        if (b == 0x1B) {
          state_ = State::escape;
          params_.clear();
        } else if (b == '\r') {
          x_ = 0;
          wrap_pending_ = false;
        } else if (b == '\n' || b == 0x0B || b == 0x0C) {
          line_feed();
        } else if (b == '\b') {
          if (x_ > 0) --x_;
          wrap_pending_ = false;
        } else if (b == '\t') {
          // Goes to the next multiple of 8: column 3 to 8, 8 to 16, and 75 to 79 because 80 is off
          // the screen.
          move_to(y_, std::min((x_ / 8 + 1) * 8, columns - 1));
        } else if (b < 0x20 || b == 0x7F) {
          // other control bytes show nothing
        } else if (b < 0x80) {
          put(b);
        } else if ((b & 0xE0) == 0xC0) {
          utf8_ = b & 0x1F;
          utf8_left_ = 1;
        } else if ((b & 0xF0) == 0xE0) {
          utf8_ = b & 0x0F;
          utf8_left_ = 2;
        } else if ((b & 0xF8) == 0xF0) {
          utf8_ = b & 0x07;
          utf8_left_ = 3;
        } else {
          put(U'\uFFFD');
        }
        break;
      case State::escape:
        if (b == '[') {
          state_ = State::csi;
        } else if (b == ']' || b == '_' || b == 'P' || b == '^') {
          // The contents of these strings, such as a window title, must be swallowed or they would
          // appear as text.
          state_ = State::string;
        } else if (b == '(' || b == ')' || b == '*' || b == '+' || b == '#' || b == '%') {
          // One more byte follows; without this state the B of "\x1b(B" would be printed.
          state_ = State::escape_intermediate;
        } else {
          if (b == 'M') reverse_index();
          if (b == 'D') line_feed();
          if (b == 'E') {
            x_ = 0;
            line_feed();
          }
          if (b == '7') {
            saved_x_ = x_;
            saved_y_ = y_;
          }
          if (b == '8') move_to(saved_y_, saved_x_);
          if (b == 'c') *this = VtScreen();
          state_ = State::ground;
        }
        break;
      case State::escape_intermediate: state_ = State::ground; break;
      case State::csi:
        // Bytes in this range end the sequence; the others collect as parameters.
        if (b >= 0x40 && b <= 0x7E) {
          control_sequence(static_cast<char>(b), params_);
          state_ = State::ground;
        } else {
          params_.push_back(static_cast<char>(b));
        }
        break;
      case State::string:
        if (b == 0x07) state_ = State::ground;
        // An escape may begin the two-byte terminator; unless a backslash follows, the string goes
        // on.
        if (b == 0x1B) state_ = State::string_escape;
        break;
      case State::string_escape: state_ = b == '\\' ? State::ground : State::string; break;
    }
  }
}

}  // namespace faults
