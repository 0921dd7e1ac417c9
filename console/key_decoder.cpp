#include "console/key_decoder.h"

#include <cstring>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include "console/cp437.h"
#include "console/keys.h"

namespace console {

namespace {

constexpr int longest_sequence = 64;  // bytes after ESC [ before we give up on it

KeyDecoder::Result key_of(int code) { return {KeyDecoder::Result::Type::key, code}; }
KeyDecoder::Result more() { return {KeyDecoder::Result::Type::more, 0}; }
KeyDecoder::Result resize() { return {KeyDecoder::Result::Type::resize, 0}; }
KeyDecoder::Result report() { return {KeyDecoder::Result::Type::report, 0}; }
KeyDecoder::Result none() { return {KeyDecoder::Result::Type::none, 0}; }

// A typed character: ASCII as itself, anything else as its code page 437 byte
// from 128 up. The pictures the console shows for the control codes (a typed
// "\u25D8" looks like byte 8) are not control keys: they give the byte of a
// character without one. C1 control codes are no characters: keys without a
// code.
int character_code(std::uint32_t c) {
  if (c == key::del) return key::backspace;  // the Backspace of most terminals
  if (c < 128) return static_cast<int>(c);
  if (c < 0xA0) return key::none;
  const int b = unicode_to_cp437(static_cast<char32_t>(c));
  return b < 128 ? key::unrepresentable : b;
}

KeyDecoder::Result function_key(std::uint32_t k) {
  switch (k) {
    case KEY_ENTER: return key_of(key::enter);
    case KEY_BACKSPACE: return key_of(key::backspace);
    case KEY_RESIZE: return resize();
    default: return key_of(key::none);
  }
}

// The escape sequences that open a control string: OSC, DCS, SOS, PM, APC.
bool opens_control_string(std::uint32_t c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }

constexpr std::uint32_t bell = 7, string_terminator = 0x9C;

}  // namespace

KeyDecoder::MouseKey KeyDecoder::mouse_key_of(const char* kmous) {
  const std::size_t n = kmous == nullptr ? 0 : std::strlen(kmous);
  return n > 0 && kmous[n - 1] == '<' ? MouseKey::sgr : MouseKey::x10;
}

// The final byte of a CSI sequence: a report of the terminal, or a key
// without a character code (an arrow, a function key).
KeyDecoder::Result KeyDecoder::end_csi(std::uint32_t final) {
  state_ = State::ground;
  const bool private_marker = csi_first_ >= '<' && csi_first_ <= '?';
  if (private_marker || csi_intermediates_) return report();
  if (!csi_parameters_) {
    if (final == 'M') {  // X10 mouse: three raw bytes follow
      state_ = State::x10_mouse;
      x10_left_ = 3;
      return more();
    }
    if (final == 'I' || final == 'O') return report();  // focus in, out
    return key_of(key::none);
  }
  switch (final) {
    case 'M':  // the decimal mouse report
    case 'm':
    case 'R':  // cursor position
    case 'n':  // status
    case 't':  // window size and state
    case 'x':  // terminal parameters
      return report();
    default:
      return key_of(key::none);
  }
}

KeyDecoder::Result KeyDecoder::feed(Input input, std::uint32_t value) {
  // A size change can come in the middle of anything; it leaves the sequence as it was.
  if (input == Input::key_code && value == KEY_RESIZE) return resize();
  const bool is_char = input == Input::character;
  switch (state_) {
    case State::ground:
      if (input == Input::nothing) return none();
      if (!is_char && value == KEY_MOUSE) {
        // Curses took the report's opening as the mouse key; its rest follows.
        if (mouse_key_ == MouseKey::x10) {
          state_ = State::x10_mouse;
          x10_left_ = 3;
        } else {
          state_ = State::csi;
          sequence_length_ = 0;
          csi_first_ = '<';
          csi_parameters_ = true;
          csi_intermediates_ = false;
        }
        return more();
      }
      if (!is_char) return function_key(value);
      if (value == key::escape) {
        state_ = State::escape;
        return more();
      }
      return key_of(character_code(value));

    case State::escape:
      // Curses has waited its escape delay before giving the Escape: nothing
      // at once means the Escape key itself.
      if (input == Input::nothing) {
        state_ = State::ground;
        return key_of(key::escape);
      }
      if (is_char && value == '[') {
        state_ = State::csi;
        sequence_length_ = 0;
        csi_first_ = 0;
        csi_parameters_ = csi_intermediates_ = false;
        return more();
      }
      if (is_char && value == 'O') {
        state_ = State::ss3;
        return more();
      }
      if (is_char && opens_control_string(value)) {
        state_ = State::control_string;
        sequence_length_ = 0;
        return more();
      }
      // An Alt combination: the Escape and the one key after it.
      state_ = State::ground;
      return key_of(key::none);

    case State::csi:
      if (input == Input::nothing) {
        // Cut short: what began as a report stays one.
        state_ = State::ground;
        return csi_first_ == '<' ? report() : key_of(key::none);
      }
      if (is_char && value >= 0x20 && value <= 0x3F) {
        if (++sequence_length_ > longest_sequence) {
          state_ = State::ground;
          return key_of(key::none);
        }
        if (sequence_length_ == 1) csi_first_ = value;
        if (value >= 0x30) {
          csi_parameters_ = true;
        } else {
          csi_intermediates_ = true;
        }
        return more();
      }
      if (is_char && value >= 0x40 && value <= 0x7E) return end_csi(value);
      if (is_char && value == key::escape) {
        state_ = State::escape;  // a broken sequence, and a new one starts
        return key_of(key::none);
      }
      state_ = State::ground;
      return key_of(key::none);

    case State::ss3:
      state_ = State::ground;
      return key_of(key::none);

    case State::x10_mouse:
      // Three bytes of any value from 32 up, however curses hands them over;
      // a pause ends a report cut short.
      if (input == Input::nothing || --x10_left_ == 0) {
        state_ = State::ground;
        return report();
      }
      return more();

    case State::control_string:
      // Up to BEL or ST (ESC \, or the C1 code); a pause ends one cut short.
      // A pause right after its opening was an Alt combination (Alt-P, Alt-]).
      if (input == Input::nothing) {
        state_ = State::ground;
        return sequence_length_ == 0 ? key_of(key::none) : report();
      }
      if (is_char && (value == bell || value == string_terminator)) {
        state_ = State::ground;
        return report();
      }
      if (is_char && value == key::escape) state_ = State::string_escape;
      ++sequence_length_;
      return more();

    case State::string_escape:
      if (input == Input::nothing || (is_char && value == '\\')) {
        state_ = State::ground;
        return report();
      }
      // An Escape inside a string ends it and begins a sequence of its own.
      state_ = State::escape;
      return feed(input, value);
  }
  return none();
}

}  // namespace console
