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
// byte from 128 up, or 0 when it has none (the pictures of the control codes
// included). Every key without a character code (arrows,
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

}  // namespace console
