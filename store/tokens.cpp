#include "store/tokens.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

namespace store {

int TokenReader::peek_slow() {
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

// A number's significant digits so far, and where its point stands.
struct Digits {
  std::size_t significant = 0;  // digits after the leading zeros
  long long exponent = 0;       // of ten, for 0.<digits>
  bool sticky = false;          // a non-zero digit beyond those kept
};

// The grammar of a number, one for files, typed input and the fields of a
// record alike, over any input that shows its next byte (peek, -1 at the
// end) and takes it.

// The digits run that starts at the current byte: the significant ones up to
// a fixed count go to `text`; returns how many digits there were.
template <class In>
std::size_t take_digits(In& in, Digits& d, bool fraction, std::string& text) {
  std::size_t n = 0;
  for (int c = in.peek(); c >= '0' && c <= '9'; c = in.peek()) {
    in.take();
    ++n;
    if (d.significant == 0 && c == '0') {
      // A leading zero moves the point only when it stands after it.
      if (fraction) --d.exponent;
      continue;
    }
    if (d.significant < kept_digits) {
      text.push_back(static_cast<char>(c));
    } else if (c != '0') {
      d.sticky = true;
    }
    ++d.significant;
    if (!fraction) ++d.exponent;
  }
  return n;
}

// Optional sign, digits with at most one ".", at least one digit, optional
// exponent; the nearest double goes to `target`. False when there is no
// number or it lies beyond the range of a double; what was taken stays
// taken. The number is kept as 0.<digits> times ten to its exponent in
// `text`, in constant memory however many digits it has.
// With `target` null only whether there is a number is told, which needs no
// conversion when the number lies well inside the range of a double.
template <class In>
bool scan_number(In& in, std::string& text, double* target) {
  text.assign("0.");
  Digits d;
  bool negative = false;
  if (int c = in.peek(); c == '+' || c == '-') {
    negative = c == '-';
    in.take();
  }
  std::size_t digits = take_digits(in, d, false, text);
  if (in.peek() == '.') {
    in.take();
    digits += take_digits(in, d, true, text);
  }
  if (digits == 0) return false;
  if (int c = in.peek(); c == 'e' || c == 'E') {
    in.take();
    bool minus = false;
    if (int s = in.peek(); s == '+' || s == '-') {
      minus = s == '-';
      in.take();
    }
    long long written = 0;
    std::size_t n = 0;
    for (int e = in.peek(); e >= '0' && e <= '9'; e = in.peek()) {
      in.take();
      ++n;
      written = std::min(exponent_limit, written * 10 + (e - '0'));
    }
    if (n == 0) return false;
    d.exponent += minus ? -written : written;
  }
  if (d.significant == 0) {
    if (target) *target = negative ? -0.0 : 0.0;
    return true;
  }
  if (!target && d.exponent >= -300 && d.exponent <= 300) return true;
  // Digits beyond those kept stand in as one: enough to round the right way.
  if (d.sticky) text.push_back('1');
  text.push_back('e');
  char exponent[24];
  const auto written = std::to_chars(exponent, exponent + sizeof exponent,
                                     std::clamp(d.exponent, -exponent_limit, exponent_limit));
  text.append(exponent, written.ptr);
  double value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  const auto r = std::from_chars(first, last, value, std::chars_format::general);
  if (r.ec != std::errc{} || r.ptr != last) return false;
  if (target) *target = negative ? -value : value;
  return true;
}

// The bytes of a string, as scan_number reads them.
struct TextCursor {
  std::string_view text;
  std::size_t at = 0;
  int peek() const { return at < text.size() ? static_cast<unsigned char>(text[at]) : -1; }
  void take() { ++at; }
};

}  // namespace

bool TokenReader::read_number(double& target) {
  if (!skip_whitespace()) return fail();
  struct Stream {
    TokenReader& r;
    int peek() { return r.peek(); }
    void take() { r.take(); }
  } in{*this};
  double value = target;
  if (!scan_number(in, number_, &value)) return fail();
  target = value;
  return true;
}

std::optional<double> number_value(std::string_view text) {
  TextCursor in{text};
  std::string digits;
  double value = 0;
  if (!scan_number(in, digits, &value) || in.at != text.size()) return std::nullopt;
  return value;
}

bool is_number_text(std::string_view text) {
  TextCursor in{text};
  std::string digits;
  return scan_number(in, digits, nullptr) && in.at == text.size();
}

bool TokenReader::read_token(std::string& target, std::size_t keep) {
  target.clear();
  return read_token_into([&](const char* p, std::size_t n) {
    if (target.size() < keep) target.append(p, std::min(n, keep - target.size()));
  });
}

}  // namespace store
