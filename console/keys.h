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

}  // namespace console::key
