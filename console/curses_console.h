// The terminal backend: shows the console's 80x25 cells on the real terminal
// through curses and reads its keys. Curses itself stays inside console/;
// this header does not include it. Its parts, each in a file of its own:
//   key_decoder.h       what get_wch gives, as the console's key codes
//   palette.h           colour pairs and how each colour combination is drawn
//   frame_diff.h        which rows changed since the last screen
//   charset.h           the terminal's character set and the glyph of each byte
//   terminal_signals.h  the signals, their self-pipe, the restore at a crash
//   terminfo_strings.h  the few terminal description strings handled by hand
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <termios.h>

#include "console/backend.h"
#include "console/frame_diff.h"
#include "console/key_decoder.h"
#include "console/palette.h"
#include "console/screen.h"

namespace console {

class CursesBackend : public Backend {
 public:
  // Starts curses on the terminal. Throws std::runtime_error with a plain
  // message when standard input or output is not a terminal, when the
  // terminal cannot be started (unknown TERM), or when another CursesBackend
  // is live.
  CursesBackend();
  ~CursesBackend() override;
  CursesBackend(const CursesBackend&) = delete;
  CursesBackend& operator=(const CursesBackend&) = delete;

  // Shows `screen` unless a key is already waiting, then waits for one key.
  // Throws ProgramEnd{128 + n} when an ending signal n has come (Ctrl-C 130,
  // SIGTERM 143, a hang-up 129, ...), {129} when the terminal has gone, {0}
  // at the end of input.
  int wait_key(const Screen& screen) override;

  // Throws ProgramEnd as wait_key does once an ending signal has come.
  void check() override;

  // The end of the program: shows `screen` as it stands, gives the terminal
  // back, and, when an ending signal ended the program, ends it with that
  // signal. On a terminal without an alternate screen the cursor is left
  // where the screen has it.
  void close(const Screen& screen);

  // Gives the terminal back as it was (endwin) and puts back the signal
  // handlers. Safe to call more than once and on every exit path; also runs
  // from the destructor, at exit() and at std::terminate while the backend is
  // live. wait_key must not be called afterwards.
  void restore() noexcept;

 private:
  enum class Event { key, resize, nothing };
  Event read_key(int& code);
  void wait_for_input();
  void throw_if_signalled();
  void on_resize();
  void render(const Screen& screen);
  void show_size_notice();
  void make_drawing();
  void start_without_flushes();
  void put_back_nonblocking() noexcept;
  void write_to_terminal(const std::string& bytes);
  void update_terminal();
  // Ctrl-Z: the terminal given back, the program stopped, and taken again.
  // A continue (after that, or after a stop from outside) puts the program's
  // modes back and redraws everything.
  void follow_stops();
  void suspend();
  void resume();

  // How each cell byte and colour combination is handed to curses, for this
  // terminal's palette and character set.
  struct Drawing {
    std::array<wchar_t, 256> glyph{};
    std::array<unsigned long, 16 * 8> attrs{};  // curses attr_t
    std::array<short, 16 * 8> pair{};
    std::array<bool, 16 * 8> blank{};
  };

  Palette palette_;
  Drawing drawing_;
  void* terminal_ = nullptr;  // the curses SCREEN
  std::FILE* output_ = nullptr;  // what curses writes to: a descriptor of its own on the terminal
  bool active_ = false;
  bool too_small_ = false;
  bool notice_shown_ = false;
  bool input_ready_ = false;  // the last poll said stdin is readable
  bool has_alternate_screen_ = false;
  bool cursor_hidden_ = false;  // by the size notice
  bool suspended_ = false;      // given back for Ctrl-Z
  bool nonblocking_[2] = {false, false};  // standard input, output: found non-blocking
  bool have_program_modes_ = false;
  termios program_modes_{};
  termios shell_modes_{};
  bool have_shell_modes_ = false;
  KeyDecoder decoder_;
  Cells shown_{};       // the cells as last given to curses
  RowSet row_shown_{};  // rows of shown_ that are on the terminal
  Cursor cursor_shown_{};
};

}  // namespace console
