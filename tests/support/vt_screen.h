// A small terminal for the pseudo-terminal driver: it takes what the program writes to
// its pseudo-terminal (the xterm control sequences curses sends) and keeps the
// characters of an 80x25 screen, so a test can read rows as a user sees them.
// Colours are not kept.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace faults {

class VtScreen {
 public:
  static constexpr int columns = 80;
  static constexpr int rows = 25;

  VtScreen();
  void feed(std::string_view bytes);

  // Row y (1 to 25) as UTF-8, trailing blanks removed.
  std::string row(int y) const;
  // All rows, numbered, for failure messages.
  std::string dump() const;
  int cursor_x() const { return x_ + 1; }
  int cursor_y() const { return y_ + 1; }

 private:
  using Grid = std::array<std::array<char32_t, columns>, rows>;

  void put(char32_t c);
  void line_feed();
  void reverse_index();
  void scroll_up(int top, int bottom, int n);
  void scroll_down(int top, int bottom, int n);
  void erase(int y, int from, int to);
  void control_sequence(char final, std::string_view params);
  int param(std::string_view params, int index, int fallback) const;
  void move_to(int y, int x);

  Grid grid_;
  Grid saved_grid_;  // the normal screen while the alternate one is shown
  bool alternate_ = false;
  int x_ = 0, y_ = 0;
  int saved_x_ = 0, saved_y_ = 0;
  bool wrap_pending_ = false;
  int top_ = 0, bottom_ = rows - 1;  // scroll region
  char32_t last_ = U' ';

  // Parser state.
  enum class State { ground, escape, escape_intermediate, csi, string, string_escape } state_ = State::ground;
  std::string params_;
  char32_t utf8_ = 0;
  int utf8_left_ = 0;
};

}  // namespace faults
