/*
 * Converts an argument from UTF-8 to code page 437 one character at a time, and gives back its
 * original bytes if any character fails.
 */
#include "commands/item_argument.h"

#include <cstddef>

#include "console/cp437.h"

namespace commands {

namespace {

// The next code point of well-formed UTF-8 at `i`, or -1.
long next_code_point(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int more;
  long c;
  if (b >= 0xC2 && b < 0xE0) {
    more = 1;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b < 0xF0) {
    more = 2;
    c = b & 0x0F;
  } else if (b >= 0xF0 && b < 0xF5) {
    more = 3;
    c = b & 0x07;
  } else {
    return -1;
  }
  for (; more > 0; --more) {
    // The size test comes first, so a sequence cut short at the end is refused without reading
    // past it.
    if (i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return -1;
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return c;
}

}  // namespace

store::Item item_from_argument(std::string_view arg) {
  store::Item item;
  for (std::size_t i = 0; i < arg.size();) {
    const long c = next_code_point(arg, i);
    const int b = c < 0 ? -1 : console::unicode_to_cp437(static_cast<char32_t>(c));
    // Bad UTF-8 and a character without a code page byte end alike, so the result never mixes
    // converted and raw bytes.
    if (b < 0) return store::Item(arg);
    item += static_cast<char>(b);
  }
  return item;
}

}  // namespace commands
