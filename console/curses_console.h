// The terminal backend: shows the console's 80x25 cells on the real terminal
// through curses and reads its keys. Curses itself stays inside
// curses_console.cpp; this header does not include it.
#pragma once

#include <array>
#include <cstdint>

#include "console/backend.h"
#include "console/screen.h"

namespace console {

// Turns what curses' get_wch gives, one call at a time, into the console's key
// codes. Pure: no terminal, so the rules are tested on their own.
//
// A character key gives its code (Enter 13, Backspace 8, Escape 27, Tab 9,
// Ctrl-letters 1-26); a typed character outside ASCII gives its code page 437
// byte, or 0 when it has none. Every key without a character code (arrows,
// function keys, Home, Insert, Alt combinations, unknown escape sequences)
// gives one 0, however many bytes it came as.
class KeyDecoder {
 public:
  // What one get_wch call gave.
  enum class Input {
    character,  // OK: `value` is the character
    key_code,   // KEY_CODE_YES: `value` is the curses key code (KEY_LEFT, ...)
    nothing,    // ERR: no input at once
  };

  struct Result {
    enum class Type {
      key,     // a key: `code`, 0 to 255
      more,    // the middle of an escape sequence: feed the next input
      resize,  // the terminal changed size (KEY_RESIZE): not a key
      none,    // nothing to report
    };
    Type type = Type::none;
    int code = 0;
    bool operator==(const Result&) const = default;
  };

  Result feed(Input input, std::uint32_t value);

  // True between an Escape and the end of what follows it. The caller feeds
  // Input::nothing when no more input comes within the escape delay; after an
  // Escape alone that gives the Escape key.
  bool in_sequence() const { return state_ != State::idle; }

  // Whether the caller should wait a little for the next byte before feeding
  // Input::nothing (inside ESC [ or ESC O, whose bytes may arrive apart; after
  // the Escape itself curses has already waited its escape delay).
  bool waits_for_more() const { return state_ == State::csi || state_ == State::ss3; }

 private:
  enum class State { idle, escape, csi, ss3 };
  State state_ = State::idle;
  int sequence_length_ = 0;
};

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
  // Throws ProgramEnd{130} on Ctrl-C, {143} on SIGTERM, {129} on a hang-up,
  // {0} at the end of input.
  int wait_key(const Screen& screen) override;

  // Gives the terminal back as it was (endwin) and puts back the signal
  // handlers. Safe to call more than once and on every exit path; also runs
  // from the destructor, at exit() and at std::terminate while the backend is
  // live. wait_key must not be called afterwards.
  void restore() noexcept;

  Palette::Mode colour_mode() const { return palette_.mode(); }

 private:
  enum class Event { key, resize, nothing };
  Event read_key(int& code);
  void wait_for_input();
  void throw_if_signalled();
  void on_resize();
  void render(const Screen& screen);
  void show_size_notice();

  Palette palette_;
  void* terminal_ = nullptr;  // the curses SCREEN
  bool active_ = false;
  bool too_small_ = false;
  bool notice_shown_ = false;
  bool input_ready_ = false;  // the last poll said stdin is readable
  int wake_fd_ = -1;          // read end of the self-pipe the signal handlers write
  KeyDecoder decoder_;
  std::array<Cell, columns * rows> shown_{};  // the cells as last given to curses
  std::array<bool, rows> row_shown_{};        // rows of shown_ that are on the terminal
};

}  // namespace console
