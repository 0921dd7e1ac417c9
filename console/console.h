// The text console as the rest of the system sees it: the window, colour and
// cursor operations, standard output, one key at a time, and typed lines.
// Only this folder includes curses.
//   console.h           `Console`: the operations on the cells, shown at each wait
//   screen.h            the 80x25 cell model: cells, window, cursor, colours
//   colour.h            the 16 colours by name
//   keys.h              key codes as getch gives them
//   cp437.h             code page 437: each byte's glyph, a typed character's byte
//   backend.h           the seam between the console and what shows its cells
//   headless_console.h  the backend without a terminal, for tests
//   curses_console.h    the terminal backend, and its parts:
//     key_decoder.h       what get_wch gives, as key codes
//     palette.h           colour pairs, and how each colour combination is drawn
//     frame_diff.h        which rows changed since the last screen
//     charset.h           the terminal's locale, and what each cell byte shows
//     terminal_signals.h  the signals of a program that holds the terminal
//     terminfo_strings.h  the few strings of the terminal's description it sends
#pragma once

#include <string>
#include <string_view>

#include "console/backend.h"
#include "console/colour.h"
#include "console/screen.h"

namespace console {

class Console {
 public:
  explicit Console(Backend& backend) : backend_(backend) {}

  const Screen& screen() const { return screen_; }
  Screen& screen() { return screen_; }

  void window(int left, int top, int right, int bottom) { console::window(screen_, left, top, right, bottom); }
  void textcolor(int colour) { console::textcolor(screen_, colour); }
  void textbackground(int colour) { console::textbackground(screen_, colour); }
  void clrscr() { console::clrscr(screen_); }
  void clreol() { console::clreol(screen_); }
  void gotoxy(int x, int y) { console::gotoxy(screen_, x, y); }

  // Standard output. An interrupt that has come ends the program here, so
  // even a record of gigabytes is left at once.
  void write(std::string_view text) {
    backend_.check();
    console::write(screen_, text);
  }

  // One key, no echo; 0 for a key without a character code.
  int getch() { return backend_.wait_key(screen_); }

  // Standard input: one typed line with echo, ended by Enter. Appends the line
  // and its "\n" to `out`. A key of code 4 or 26 (Ctrl-D, or Ctrl-Z where it
  // reaches the program as a key) ends the input of this line: it arrives as
  // byte 26, which the token reader takes as the end of that one read (the
  // next read waits for a new line). On the terminal Ctrl-Z suspends the
  // program instead, so there Ctrl-D is the key that ends it.
  void read_line(std::string& out);

 private:
  Backend& backend_;
  Screen screen_;
};

}  // namespace console
