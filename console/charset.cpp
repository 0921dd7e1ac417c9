/*
 * Settles which locale the terminal runs in and turns each cell byte into a character that locale
 * can draw. The locale must be chosen before the glyph table is built, because every glyph outside
 * printable ASCII is tested against the current LC_CTYPE.
 */
#include "console/charset.h"

#include <langinfo.h>

#include <clocale>
#include <climits>
#include <cstring>
#include <cwchar>

#include "console/cp437.h"

namespace console {

namespace {

// Bytes 0-31, then 128-255; 32-126 are themselves and 127 is "?".
constexpr char low_ascii[33] = " oo****.#o#?" "???*><|!PS-|^v><L-^v";
constexpr char high_ascii[129] =
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--?" "?!<>"  // A0
    "###|++++++|+++++"   // B0
    "++++-++++++++-++"   // C0
    "+++++++++++#####"   // D0
    "asGpSsutFOOd8fen"   // E0
    "=+><()/~o..vn2# ";  // F0

bool is_ascii_codeset(const char* cs) {
  return cs == nullptr || std::strcmp(cs, "ANSI_X3.4-1968") == 0 || std::strcmp(cs, "ASCII") == 0 ||
         std::strcmp(cs, "US-ASCII") == 0;
}

// Whether the current locale's character set has `c`, one column wide.
bool shows(wchar_t c) {
  char out[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(out, c, &state) != static_cast<std::size_t>(-1) && ::wcwidth(c) == 1;
}

}  // namespace

void choose_terminal_locale() {
  std::setlocale(LC_CTYPE, "");
  // If C.UTF-8 is not installed, setlocale changes nothing and the glyphs fall back to ASCII.
  if (is_ascii_codeset(nl_langinfo(CODESET))) std::setlocale(LC_CTYPE, "C.UTF-8");
}

char nearest_ascii(unsigned char b) {
  if (b < 32) return low_ascii[b];
  if (b < 127) return static_cast<char>(b);
  if (b == 127) return '?';
  return high_ascii[b - 128];
}

std::array<wchar_t, 256> terminal_glyphs() {
  std::array<wchar_t, 256> glyphs{};
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const auto u = static_cast<wchar_t>(cp437_to_unicode(byte));
    if (b == 0) {
      // A zero here would be an empty string to setcchar in render.
      glyphs[b] = L' ';
    } else if (b >= 0x20 && b < 0x7F) {
      glyphs[b] = u;
    } else {
      glyphs[b] = shows(u) ? u : static_cast<wchar_t>(nearest_ascii(byte));
    }
  }
  return glyphs;
}

}  // namespace console
