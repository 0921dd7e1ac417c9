// Key codes as getch gives them.
#pragma once

namespace console::key {

constexpr int none = 0;  // a key without a character code
constexpr int ctrl_d = 4;
constexpr int backspace = 8;
constexpr int tab = 9;
constexpr int line_feed = 10;
constexpr int enter = 13;
constexpr int ctrl_z = 26;
constexpr int escape = 27;
constexpr int del = 127;
// A typed character that code page 437 cannot hold: a byte of its own, so
// that it stays in a typed token ("\u20AC5" is no number).
constexpr int unrepresentable = '?';

}  // namespace console::key
