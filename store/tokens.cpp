#include "store/tokens.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

namespace store {

int TokenReader::peek() {
  for (;;) {
    if (ended_) return end;
    if (pos_ == len_) {
      pos_ = 0;
      len_ = source_->fill(buf_, sizeof buf_);
      if (len_ == 0) {
        ended_ = true;
        return end;
      }
    }
    const unsigned char c = static_cast<unsigned char>(buf_[pos_]);
    if (c == '\r') {
      ++pos_;
      continue;
    }
    if (c == 26) {
      ended_ = true;
      return end;
    }
    return c;
  }
}

bool TokenReader::skip_whitespace() {
  if (failed_) return false;
  if (ended_ && mode_ == Mode::typed) {
    // A typed end of input (Ctrl-D) ended the read before this one, and only
    // that one: this read waits for a new line.
    ended_ = false;
    pos_ = len_ = 0;
    source_->drop_line();
  }
  for (;;) {
    const int c = peek();
    if (c == end) return false;
    if (!is_space(c)) return true;
    take();
  }
}

bool TokenReader::fail() {
  if (mode_ == Mode::typed) {
    // Standard input recovers: what is left of the typed line is dropped and
    // the next read waits for a new line.
    pos_ = len_ = 0;
    if (source_) source_->drop_line();  // a line longer than the buffer goes whole
    ended_ = false;
    failed_ = false;
  } else {
    failed_ = true;
  }
  return false;
}

namespace {

// More significant digits than ever decide the nearest double (767 can
// matter); the rest only tell whether anything non-zero follows.
constexpr std::size_t kept_digits = 800;
// An exponent beyond this is out of range whatever the digits say.
constexpr long long exponent_limit = 1'000'000'000;

}  // namespace

std::size_t TokenReader::take_digits(Digits& d, bool fraction) {
  std::size_t n = 0;
  for (int c = peek(); c >= '0' && c <= '9'; c = peek()) {
    take();
    ++n;
    if (d.significant == 0 && c == '0') {
      // A leading zero moves the point only when it stands after it.
      if (fraction) --d.exponent;
      continue;
    }
    if (d.significant < kept_digits) {
      number_.push_back(static_cast<char>(c));
    } else if (c != '0') {
      d.sticky = true;
    }
    ++d.significant;
    if (!fraction) ++d.exponent;
  }
  return n;
}

bool TokenReader::read_number(double& target) {
  if (!skip_whitespace()) return fail();
  // The number is kept as 0.<digits> times ten to `exponent`, in constant
  // memory however many digits the text has.
  number_.assign("0.");
  Digits d;
  bool negative = false;
  if (int c = peek(); c == '+' || c == '-') {
    negative = c == '-';
    take();
  }
  std::size_t digits = take_digits(d, false);
  if (peek() == '.') {
    take();
    digits += take_digits(d, true);
  }
  if (digits == 0) return fail();
  if (int c = peek(); c == 'e' || c == 'E') {
    take();
    bool minus = false;
    if (int s = peek(); s == '+' || s == '-') {
      minus = s == '-';
      take();
    }
    long long written = 0;
    std::size_t n = 0;
    for (int e = peek(); e >= '0' && e <= '9'; e = peek()) {
      take();
      ++n;
      written = std::min(exponent_limit, written * 10 + (e - '0'));
    }
    if (n == 0) return fail();
    d.exponent += minus ? -written : written;
  }
  if (d.significant == 0) {
    target = negative ? -0.0 : 0.0;
    return true;
  }
  // Digits beyond those kept stand in as one: enough to round the right way.
  if (d.sticky) number_.push_back('1');
  number_.push_back('e');
  number_ += std::to_string(std::clamp(d.exponent, -exponent_limit, exponent_limit));
  double value = 0;
  const char* first = number_.data();
  const char* last = first + number_.size();
  const auto r = std::from_chars(first, last, value, std::chars_format::general);
  if (r.ec != std::errc{} || r.ptr != last) return fail();
  target = negative ? -value : value;
  return true;
}

bool TokenReader::read_token(std::string& target, std::size_t keep) {
  target.clear();
  return read_token_into([&](const char* p, std::size_t n) {
    if (target.size() < keep) target.append(p, std::min(n, keep - target.size()));
  });
}

std::optional<double> number_value(std::string_view text) {
  // A field of a record is one token: whitespace, CR or byte 26 in it would
  // be skipped or end the read, and make a number of what is not one.
  for (char c : text)
    if (is_space(static_cast<unsigned char>(c)) || c == 26) return std::nullopt;
  TextSource source(text);
  TokenReader reader(&source);
  double value = 0;
  if (!reader.read_number(value)) return std::nullopt;
  std::string rest;
  if (reader.read_token(rest, 0)) return std::nullopt;  // bytes after the number
  return value;
}

}  // namespace store
