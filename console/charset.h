// The terminal's character set: which locale the terminal is driven in, and
// what each cell byte shows in it.
#pragma once

#include <array>

namespace console {

// Sets LC_CTYPE from the environment and keeps it, unless its character set
// is plain ASCII (LANG=C or POSIX, or no locale at all): then the terminal is
// driven in UTF-8 (C.UTF-8), which nearly every terminal takes.
void choose_terminal_locale();

// The ASCII character nearest to the glyph of byte `b`, for a character set
// that lacks the glyph: a letter without its accent, a box line as "|", "-"
// or "+", a shade or block as "#", and "?" where nothing is near.
char nearest_ascii(unsigned char b);

// What to draw for each cell byte under the current LC_CTYPE locale: the code
// page 437 glyph where the locale's character set has it in one column, else
// nearest_ascii. Byte 0 shows as a blank.
std::array<wchar_t, 256> terminal_glyphs();

}  // namespace console
