// What each cell byte shows in the terminal's character set: the code page
// glyph where the character set has it, the nearest ASCII character where not.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "console/charset.h"
#include "console/cp437.h"

namespace {

// Runs `check` under the LC_CTYPE locale `name`, then puts the old one back.
template <class Check>
bool under_locale(const char* name, Check check) {
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  if (!std::setlocale(LC_CTYPE, name)) return false;
  check();
  std::setlocale(LC_CTYPE, before.c_str());
  return true;
}

TEST(Charset, NearestAsciiIsPrintableAndKeepsLettersAndLines) {
  for (int b = 0; b < 256; ++b) {
    const char c = console::nearest_ascii(static_cast<unsigned char>(b));
    EXPECT_TRUE(c >= 32 && c < 127) << "byte " << b;
  }
  const std::pair<unsigned char, char> known[] = {
      {0x81, 'u'}, {0x82, 'e'}, {0x8E, 'A'}, {0x9A, 'U'}, {0xA4, 'n'}, {0xB3, '|'}, {0xC4, '-'},
      {0xC5, '+'}, {0xCE, '+'}, {0xDB, '#'}, {0xB0, '#'}, {0xF8, 'o'}, {0xFF, ' '}, {'A', 'A'},
      {0x18, '^'}, {0x1A, '>'}, {0x1B, '<'}, {0, ' '},
  };
  for (auto [b, c] : known) EXPECT_EQ(console::nearest_ascii(b), c) << "byte " << int(b);
}

TEST(Charset, GlyphsUnderUtf8AndUnderPlainAscii) {
  const bool utf8 = under_locale("C.UTF-8", [] {
    const auto g = console::terminal_glyphs();
    for (int b = 1; b < 256; ++b)
      EXPECT_EQ(g[b], static_cast<wchar_t>(console::cp437_to_unicode(static_cast<unsigned char>(b)))) << "byte " << b;
    EXPECT_EQ(g[0], L' ');
  });
  if (!utf8) GTEST_SKIP() << "no C.UTF-8 locale";
  under_locale("C", [] {
    const auto g = console::terminal_glyphs();
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<unsigned char>(b);
      const wchar_t want = b >= 32 && b < 127 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(console::nearest_ascii(byte));
      EXPECT_EQ(g[b], want) << "byte " << b;
    }
  });
}

}  // namespace
