#include "console/key_decoder.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include "console/cp437.h"

namespace console {

namespace {

constexpr int longest_sequence = 32;  // bytes after ESC [ before we give up on it

KeyDecoder::Result key(int code) { return {KeyDecoder::Result::Type::key, code}; }
KeyDecoder::Result more() { return {KeyDecoder::Result::Type::more, 0}; }
KeyDecoder::Result resize() { return {KeyDecoder::Result::Type::resize, 0}; }
KeyDecoder::Result none() { return {KeyDecoder::Result::Type::none, 0}; }

// A typed character: ASCII as itself, anything else as its code page 437 byte
// from 128 up. The pictures the console shows for the control codes (a typed
// "\u25D8" looks like byte 8) are not control keys: they give 0, as a
// character without a byte does.
int character_code(std::uint32_t c) {
  if (c == 127) return 8;  // the Backspace of most terminals
  if (c < 128) return static_cast<int>(c);
  const int b = unicode_to_cp437(static_cast<char32_t>(c));
  return b < 128 ? 0 : b;
}

KeyDecoder::Result function_key(std::uint32_t k) {
  switch (k) {
    case KEY_ENTER:
      return key(13);
    case KEY_BACKSPACE:
      return key(8);
    case KEY_RESIZE:
      return resize();
    default:
      return key(0);
  }
}

}  // namespace

KeyDecoder::Result KeyDecoder::feed(Input input, std::uint32_t value) {
  // A size change can come in the middle of anything; it leaves the sequence as it was.
  if (input == Input::key_code && value == KEY_RESIZE) return resize();
  const bool is_char = input == Input::character;
  switch (state_) {
    case State::idle:
      if (input == Input::nothing) return none();
      if (!is_char) return function_key(value);
      if (value == 27) {
        state_ = State::escape;
        return more();
      }
      return key(character_code(value));

    case State::escape:
      // Curses has waited its escape delay before giving the Escape: nothing
      // at once means the Escape key itself.
      if (input == Input::nothing) {
        state_ = State::idle;
        return key(27);
      }
      if (is_char && value == '[') {
        state_ = State::csi;
        sequence_length_ = 0;
        return more();
      }
      if (is_char && value == 'O') {
        state_ = State::ss3;
        return more();
      }
      // An Alt combination: the Escape and the one key after it.
      state_ = State::idle;
      return key(0);

    case State::csi:
      // ESC [, parameter and intermediate bytes 0x20-0x3F, one final byte 0x40-0x7E.
      if (is_char && value >= 0x20 && value <= 0x3F && ++sequence_length_ <= longest_sequence) return more();
      if (is_char && value == 27) {
        state_ = State::escape;  // a broken sequence, and a new one starts
        return key(0);
      }
      state_ = State::idle;
      return key(0);

    case State::ss3:
      state_ = State::idle;
      return key(0);
  }
  return none();
}

}  // namespace console
