// Number text over arbitrary doubles: the first 8 bytes taken as a double, and
// every token of the input that reads as a number. Each text must match what
// printf's "%.6f" / "%.6e" give with the trailing zeros cut, read back within
// the rounding of its last digit, and stay the same once saved and loaded.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/reference_reader.h"
#include "store/number_text.h"
#include "store/tokens.h"

namespace {

constexpr double fixed_from = 0.0001, fixed_below = 16777216.0;

bool fixed_notation(double magnitude) { return magnitude >= fixed_from && magnitude < fixed_below; }

// Cuts trailing zeros of a fraction, and the "." when nothing is left after it.
std::string trimmed(std::string digits) {
  if (digits.find('.') == std::string::npos) return digits;
  while (digits.back() == '0') digits.pop_back();
  if (digits.back() == '.') digits.pop_back();
  return digits;
}

std::string printed(const char* format, int precision, double magnitude) {
  std::string buf(precision + 400, '\0');
  const int n = std::snprintf(buf.data(), buf.size(), format, precision, magnitude);
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

std::string reference_text(double value) {
  if (value == 0) return "0";
  const double magnitude = std::fabs(value);
  std::string text = std::signbit(value) ? "-" : "";
  if (fixed_notation(magnitude)) return text + trimmed(printed("%.*f", 6, magnitude));
  const std::string sci = printed("%.*e", 6, magnitude);
  const std::size_t e = sci.find('e');
  return text + trimmed(sci.substr(0, e)) + sci.substr(e);
}

// Whether the value lies exactly halfway between two texts; which one is
// written is then left open.
bool exactly_halfway(double magnitude) {
  // Every digit of a double's exact value, so nothing is rounded here.
  const std::string all = fixed_notation(magnitude) ? printed("%.*f", 1100, magnitude) : printed("%.*e", 1100, magnitude);
  const std::size_t after = all.find('.') + 7;
  const std::size_t end = all.find('e') == std::string::npos ? all.size() : all.find('e');
  return all[after] == '5' && all.find_first_not_of('0', after + 1) >= end;
}

// The value the load reads back from `text`.
double read_back(const std::string& text) {
  fuzz::PieceSource source(text, fuzz::Cut::whole);
  store::TokenReader reader(&source);
  double value = 0;
  FUZZ_CHECK(reader.read_number(value), "\"%s\" does not read back", text.c_str());
  std::string rest;
  FUZZ_CHECK(!reader.read_token(rest), "\"%s\" reads back only up to \"%s\"", text.c_str(), rest.c_str());
  return value;
}

void check_value(double value) {
  const std::string text = store::format_number(value).str();
  FUZZ_CHECK(!text.empty() && text.size() <= 16, "%s is written as \"%s\"", fuzz::exact(value).c_str(), text.c_str());

  if (!std::isfinite(value)) {
    // Not-a-number as 0, infinities as the largest text that still reads back.
    const std::string want = std::isnan(value) ? "0" : std::string(value < 0 ? "-" : "") + "1.797693e+308";
    FUZZ_CHECK(text == want, "%s is written as \"%s\"", fuzz::exact(value).c_str(), text.c_str());
    FUZZ_CHECK(std::isfinite(read_back(text)), "\"%s\" reads back as no finite value", text.c_str());
    return;
  }

  const double magnitude = std::fabs(value);
  const std::string want = reference_text(value);
  FUZZ_CHECK(text == want || (value != 0 && exactly_halfway(magnitude)), "%s is written as \"%s\", expected \"%s\"",
             fuzz::exact(value).c_str(), text.c_str(), want.c_str());
  FUZZ_CHECK(text != "-0", "negative zero is written \"-0\"");

  const double back = read_back(text);
  if (value == 0) {
    FUZZ_CHECK(back == 0, "\"0\" reads back as %s", fuzz::exact(back).c_str());
    return;
  }
  // Off by at most half of the last written digit, and the rounding of the read.
  const double half_digit = fixed_notation(magnitude) ? 5e-7 : 5e-7 * magnitude;
  const double slack = std::fabs(std::nextafter(magnitude, INFINITY) - magnitude) + DBL_TRUE_MIN;
  FUZZ_CHECK(std::signbit(back) == std::signbit(value) && std::fabs(back - value) <= half_digit * (1 + 1e-9) + slack,
             "%s is written as \"%s\", which reads back as %s", fuzz::exact(value).c_str(), text.c_str(),
             fuzz::exact(back).c_str());

  // A saved value is saved again as the same text, unless the rounding carried
  // it into the other notation, or the read landed on the nearest subnormal;
  // after one more load and save it stays as it is for good.
  const std::string again = store::format_number(back).str();
  const bool crossed = fixed_notation(magnitude) != fixed_notation(std::fabs(back));
  const bool subnormal = std::fabs(back) < DBL_MIN;
  FUZZ_CHECK(again == text || crossed || subnormal, "\"%s\" reads back as %s, written again as \"%s\"", text.c_str(),
             fuzz::exact(back).c_str(), again.c_str());
  const std::string third = store::format_number(read_back(again)).str();
  FUZZ_CHECK(third == again, "\"%s\" is written again as \"%s\"", again.c_str(), third.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 8) {
    double bits;
    std::memcpy(&bits, data, sizeof bits);
    check_value(bits);
    long long count;
    std::memcpy(&count, data, sizeof count);
    FUZZ_CHECK(store::format_count(count) == std::to_string(count), "count %lld is written as \"%s\"", count,
               store::format_count(count).c_str());
  }
  std::vector<std::string> tokens = fuzz::split_tokens(fuzz::as_text(data, size));
  if (tokens.size() > 64) tokens.resize(64);
  for (const std::string& token : tokens) {
    fuzz::PieceSource source(token, fuzz::Cut::whole);
    store::TokenReader reader(&source);
    double value;
    if (reader.read_number(value)) check_value(value);
  }
  return 0;
}
