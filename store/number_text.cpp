/*
 * Turns numbers into text with std::to_chars, so the locale never changes the decimal point. Six
 * decimals are written first, then trailing zeros are cut off.
 */
#include "store/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace store {

namespace {

// Removes trailing zeros of the fraction in [first, last), and the "." when no
// decimal is left; returns the new end.
char* trim_fraction(char* first, char* last) {
  char* dot = static_cast<char*>(std::memchr(first, '.', static_cast<std::size_t>(last - first)));
  if (dot == nullptr) return last;
  while (last > dot + 1 && last[-1] == '0') --last;
  if (last == dot + 1) --last;
  return last;
}

}  // namespace

NumberText format_number(double value) {
  NumberText out;
  char* p = out.buf_;
  char* const end = out.buf_ + sizeof out.buf_;

  // True for -0 as well, so the sign below is never put before a zero.
  if (std::isnan(value) || value == 0) {
    *p++ = '0';
    out.len_ = 1;
    return out;
  }
  if (std::signbit(value)) *p++ = '-';
  double magnitude = std::fabs(value);
  // Just under the largest double, so the text still reads back as a finite value.
  if (std::isinf(magnitude)) magnitude = 1.797693e+308;

  if (magnitude >= 0.0001 && magnitude < 16777216.0) {
    char* last = std::to_chars(p, end, magnitude, std::chars_format::fixed, 6).ptr;
    p = trim_fraction(p, last);
  } else {
    char* last = std::to_chars(p, end, magnitude, std::chars_format::scientific, 6).ptr;
    char* e = static_cast<char*>(std::memchr(p, 'e', static_cast<std::size_t>(last - p)));
    // Set aside because its new place may overlap the old: 2.500000e+07 is trimmed to 2.5, then
    // e+07 is put back.
    char exponent[8];
    const std::size_t exponent_len = static_cast<std::size_t>(last - e);
    std::memcpy(exponent, e, exponent_len);
    p = trim_fraction(p, e);
    std::memcpy(p, exponent, exponent_len);
    p += exponent_len;
  }
  out.len_ = static_cast<unsigned char>(p - out.buf_);
  return out;
}

std::string format_count(long long value) {
  // Room for the longest long long, 20 characters with its sign.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

}  // namespace store
