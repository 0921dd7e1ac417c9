// The colour numbers of the standard 16-colour PC text palette, as
// textcolor and textbackground take them (a background is taken modulo 8).
#pragma once

namespace console::colour {

constexpr int black = 0;
constexpr int blue = 1;
constexpr int green = 2;
constexpr int cyan = 3;
constexpr int red = 4;
constexpr int magenta = 5;
constexpr int brown = 6;
constexpr int light_grey = 7;
constexpr int dark_grey = 8;
constexpr int light_blue = 9;
constexpr int light_green = 10;
constexpr int light_cyan = 11;
constexpr int light_red = 12;
constexpr int light_magenta = 13;
constexpr int yellow = 14;
constexpr int white = 15;

}  // namespace console::colour
