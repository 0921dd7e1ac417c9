// A second, deliberately plain reading of the token rules over a whole file
// held in memory. The fuzz targets read the same bytes with store::TokenReader
// and with this, and stop at the first difference.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The bytes a reader sees: everything before the first byte 26, without CRs.
inline std::string visible_bytes(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    if (c == 26) break;
    if (c != '\r') out.push_back(c);
  }
  return out;
}

inline bool is_space_byte(char c) { return c == ' ' || (c >= 9 && c <= 13); }
inline bool is_digit_byte(char c) { return c >= '0' && c <= '9'; }

// The whitespace-separated tokens of `raw`, in order.
inline std::vector<std::string> split_tokens(std::string_view raw) {
  const std::string text = visible_bytes(raw);
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space_byte(text[i])) ++i;
    const std::size_t from = i;
    while (i < text.size() && !is_space_byte(text[i])) ++i;
    if (i > from) tokens.emplace_back(text, from, i - from);
  }
  return tokens;
}

// A number read either gives a value, fails, or reaches text beyond the range
// of a double, whose outcome the ledger leaves open.
enum class Outcome { ok, failed, out_of_range };

// File mode only: after a failed read every read fails.
class ReferenceReader {
 public:
  explicit ReferenceReader(std::string_view raw) : text_(visible_bytes(raw)) {}

  Outcome read_number(double& target) {
    if (!skip_whitespace()) return fail();
    const std::size_t from = pos_;
    if (text_[pos_] == '+' || text_[pos_] == '-') ++pos_;
    std::size_t digits = take_digits();
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      digits += take_digits();
    }
    const std::string_view mantissa = std::string_view(text_).substr(from, pos_ - from);
    const bool nonzero = mantissa.find_first_of("123456789") != std::string_view::npos;
    if (digits == 0) return fail();
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (take_digits() == 0) return fail();
    }
    const std::string literal = text_.substr(from, pos_ - from);
    const double value = std::strtod(literal.c_str(), nullptr);
    // Overflow, or a nonzero number that rounds to zero.
    if (std::isinf(value) || (value == 0 && nonzero)) {
      failed_ = true;
      return Outcome::out_of_range;
    }
    target = value;
    return Outcome::ok;
  }

  bool read_token(std::string& target) {
    target.clear();
    if (!skip_whitespace()) {
      fail();
      return false;
    }
    while (pos_ < text_.size() && !is_space_byte(text_[pos_])) target.push_back(text_[pos_++]);
    return true;
  }

 private:
  bool skip_whitespace() {
    if (failed_) return false;
    while (pos_ < text_.size() && is_space_byte(text_[pos_])) ++pos_;
    return pos_ < text_.size();
  }
  std::size_t take_digits() {
    const std::size_t from = pos_;
    while (pos_ < text_.size() && is_digit_byte(text_[pos_])) ++pos_;
    return pos_ - from;
  }
  Outcome fail() {
    failed_ = true;
    return Outcome::failed;
  }

  std::string text_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace fuzz
