// The PC code page 437: the glyph each cell byte shows on the console, and the
// byte a typed character stands for.
#pragma once

namespace console {

// The glyph of byte `b`: the printable ASCII range as itself, 1-31 and 127 as
// the console's pictures (1 is U+263A, 27 is U+2190, 127 is U+2302), 128-255
// as the upper half of the code page. Byte 0 gives U+0000 (the caller shows it
// as a blank).
char32_t cp437_to_unicode(unsigned char b);

// The byte that shows `c`, or -1 when the code page has no such glyph.
// U+0000-U+007F give the byte of the same value (so control characters keep
// their codes); the pictures of 1-31 and 127 give their byte too, and a few
// look-alikes are accepted (Greek small beta for 0xE1, Greek small mu for
// 0xE6, ohm sign for 0xEA, empty set for 0xED).
int unicode_to_cp437(char32_t c);

}  // namespace console
