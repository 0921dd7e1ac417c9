#include "store/tokens.h"

#include <algorithm>
#include <charconv>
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
  if (number_.capacity() > 4096) std::string().swap(number_);
  return false;
}

std::size_t TokenReader::take_digits() {
  std::size_t n = 0;
  for (int c = peek(); c >= '0' && c <= '9'; c = peek()) {
    number_.push_back(static_cast<char>(c));
    take();
    ++n;
  }
  return n;
}

bool TokenReader::read_number(double& target) {
  if (!skip_whitespace()) return fail();
  number_.clear();
  bool negative = false;
  if (int c = peek(); c == '+' || c == '-') {
    negative = c == '-';
    take();
  }
  number_.push_back('0');  // so that ".5" and "5." convert as they read
  std::size_t digits = take_digits();
  if (peek() == '.') {
    take();
    number_.push_back('.');
    digits += take_digits();
  }
  if (digits == 0) return fail();
  if (int c = peek(); c == 'e' || c == 'E') {
    take();
    number_.push_back('e');
    if (int s = peek(); s == '+' || s == '-') {
      number_.push_back(static_cast<char>(s));
      take();
    }
    if (take_digits() == 0) return fail();
  }
  double value = 0;
  const char* first = number_.data();
  const char* last = first + number_.size();
  const auto r = std::from_chars(first, last, value, std::chars_format::general);
  if (r.ec != std::errc{} || r.ptr != last) return fail();
  target = negative ? -value : value;
  if (number_.capacity() > 4096) std::string().swap(number_);
  return true;
}

bool TokenReader::read_token(std::string& target, std::size_t keep) {
  target.clear();
  return read_token_into([&](const char* p, std::size_t n) {
    if (target.size() < keep) target.append(p, std::min(n, keep - target.size()));
  });
}

}  // namespace store
