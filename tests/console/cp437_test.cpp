#include "console/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <string>

namespace {

using console::cp437_to_unicode;
using console::unicode_to_cp437;

TEST(Cp437, EveryByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    const char32_t c = cp437_to_unicode(static_cast<unsigned char>(b));
    EXPECT_EQ(unicode_to_cp437(c), b) << "byte " << b << " glyph U+" << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    unsigned char byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, 0x0000},  // shown as a blank by the terminal
      {0x01, 0x263A},  // white smiling face
      {0x07, 0x2022},  // bullet
      {0x0A, 0x25D9},  // inverse white circle
      {0x0D, 0x266A},  // eighth note
      {0x1B, 0x2190},  // leftwards arrow
      {0x1F, 0x25BC},  // down-pointing triangle
      {0x20, U' '},    {0x41, U'A'}, {0x7E, U'~'},
      {0x7F, 0x2302},  // house
      {0x80, 0x00C7},  // C cedilla
      {0x9E, 0x20A7},  // peseta sign
      {0xB0, 0x2591},  // light shade
      {0xBA, 0x2551},  // double vertical
      {0xC4, 0x2500},  // single horizontal
      {0xDB, 0x2588},  // full block
      {0xE1, 0x00DF},  // sharp s
      {0xE6, 0x00B5},  // micro sign
      {0xFA, 0x00B7},  // middle dot
      {0xFE, 0x25A0},  // black square
      {0xFF, 0x00A0},  // no-break space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437_to_unicode(c.byte), c.glyph) << "byte " << int{c.byte};
  }
}

TEST(Cp437, TypedCharacters) {
  struct Case {
    char32_t typed;
    int byte;
  };
  const Case cases[] = {
      {U'a', 'a'},     {U'\r', 13},     {U'\x1b', 27},   {0x7F, 127},     // ASCII keeps its code
      {0x00E9, 0x82},  {0x00C7, 0x80},  {0x00A3, 0x9C},  {0x00DF, 0xE1},  // upper half
      {0x263A, 0x01},  {0x2302, 0x7F},                                    // pictures of control codes
      {0x03B2, 0xE1},  {0x03BC, 0xE6},  {0x2126, 0xEA},  {0x2205, 0xED},  // look-alikes
      {0x20AC, -1},    {0x00E3, -1},    {0x0080, -1},    {0x009B, -1},    // not in the code page
      {0x4E2D, -1},    {0x1F600, -1},   {0x10FFFF, -1},  {0x110000, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unicode_to_cp437(c.typed), c.byte) << "U+" << std::hex << static_cast<unsigned>(c.typed);
  }
}

// The terminal is sent a glyph for every byte: none may be a control
// character, or the terminal would act on it instead of showing it.
TEST(Cp437, NoGlyphIsAControlCharacter) {
  for (int b = 1; b < 256; ++b) {
    const char32_t c = cp437_to_unicode(static_cast<unsigned char>(b));
    EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c < 0xA0)) << "byte " << b;
  }
}

// Each glyph must take exactly one terminal column, or a row of 80 cells
// would not line up.
TEST(Cp437, EveryGlyphIsOneColumnWide) {
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = old ? old : "C";
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  for (int b = 1; b < 256; ++b) {
    const char32_t c = cp437_to_unicode(static_cast<unsigned char>(b));
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(c)), 1) << "byte " << b << " U+" << std::hex << static_cast<unsigned>(c);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
