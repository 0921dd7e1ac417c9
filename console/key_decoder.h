// Turning what curses' get_wch gives into the console's key codes.
#pragma once

#include <cstdint>

namespace console {

// How long an Escape waits for the rest of a sequence, in milliseconds.
constexpr int escape_delay_ms = 25;

// Turns what curses' get_wch gives, one call at a time, into the console's key
// codes. Pure: no terminal, so the rules are tested on their own.
//
// A character key gives its code (Enter 13, Backspace 8, Escape 27, Tab 9,
// Ctrl-letters 1-26); a typed character outside ASCII gives its code page 437
// byte from 128 up, or "?" when it has none (the pictures of the control
// codes included). Every key without a character code (arrows, function keys,
// Home, Insert, Alt combinations, unknown escape sequences) gives one 0,
// however many bytes it came as.
//
// What the terminal reports rather than what is typed is one event and no
// key at all: mouse reports (X10 "ESC [ M" and three bytes, SGR
// "ESC [ < ... M" or "m", the decimal "ESC [ ... M"), focus in and out
// ("ESC [ I", "ESC [ O"), the replies to queries (cursor position, device
// attributes and status, modes, window size: any CSI sequence with a private
// marker or an intermediate byte) and every OSC, DCS, SOS, PM or APC string.
// The input is parsed as the terminal sends it, in the manner of the DEC
// parser: ground, escape, CSI parameters, control string.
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
      report,  // a whole report of the terminal: not a key
      none,    // nothing to report
    };
    Type type = Type::none;
    int code = 0;
    bool operator==(const Result&) const = default;
  };

  // What the terminal's mouse key (curses' KEY_MOUSE, terminfo kmous) stands
  // for: the start of an X10 report ("ESC [ M", three bytes follow) or of an
  // SGR one ("ESC [ <", parameters and a final byte follow).
  enum class MouseKey { x10, sgr };
  static MouseKey mouse_key_of(const char* kmous);

  explicit KeyDecoder(MouseKey mouse_key = MouseKey::x10) : mouse_key_(mouse_key) {}

  Result feed(Input input, std::uint32_t value);

  // True between an Escape and the end of what follows it. The caller feeds
  // Input::nothing when no more input comes within the escape delay; after an
  // Escape alone that gives the Escape key.
  bool in_sequence() const { return state_ != State::ground; }

  // Whether the caller should wait a little for the next byte before feeding
  // Input::nothing (inside a sequence, whose bytes may arrive apart; after the
  // Escape itself curses has already waited its escape delay).
  bool waits_for_more() const { return in_sequence() && state_ != State::escape; }

 private:
  enum class State { ground, escape, csi, ss3, x10_mouse, control_string, string_escape };
  Result end_csi(std::uint32_t final);

  MouseKey mouse_key_;
  State state_ = State::ground;
  int sequence_length_ = 0;
  // Of the CSI sequence under way: its first byte, whether it has parameter
  // bytes, and whether it has intermediate bytes (0x20-0x2F).
  std::uint32_t csi_first_ = 0;
  bool csi_parameters_ = false;
  bool csi_intermediates_ = false;
  int x10_left_ = 0;  // bytes of an X10 mouse report still to come
};

}  // namespace console
