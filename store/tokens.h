// Token input: reading numbers and whitespace-separated tokens from a text
// stream, a file or standard input alike. CR is ignored wherever it stands and
// byte 26 ends the input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace store {

// Where the bytes come from.
class Source {
 public:
  virtual ~Source() = default;
  // Puts up to `cap` bytes into `buf`; 0 means the input has ended.
  virtual std::size_t fill(char* buf, std::size_t cap) = 0;
  // Drops what is left of the current line that `fill` has not handed out yet.
  virtual void drop_line() {}
};

// Bytes held in memory.
class TextSource : public Source {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::size_t fill(char* buf, std::size_t cap) override {
    const std::size_t n = std::min(cap, text_.size());
    if (n > 0) std::memcpy(buf, text_.data(), n);
    text_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view text_;
};

class TokenReader {
 public:
  enum class Mode {
    file,   // a failed read leaves the stream failed: every later read fails
    typed,  // standard input: a failed read drops the rest of the typed line
  };

  // A null source is a stream whose file did not open: failed from the start.
  explicit TokenReader(Source* source, Mode mode = Mode::file) : source_(source), mode_(mode) {
    failed_ = source == nullptr;
  }
  TokenReader(const TokenReader&) = delete;
  TokenReader& operator=(const TokenReader&) = delete;

  // On failure `target` keeps its value.
  bool read_number(double& target);
  // Takes the whole token; `target` receives at most `keep` bytes of it. On
  // failure `target` becomes empty.
  bool read_token(std::string& target, std::size_t keep = std::numeric_limits<std::size_t>::max());
  // Hands each piece of the next token to `sink(const char*, size_t)` as it is
  // read, so a token of any length passes in constant memory.
  template <class Sink>
  bool read_token_into(Sink&& sink);

  bool failed() const { return failed_; }
  // Whether nothing is left to read, not even whitespace.
  bool exhausted() { return !failed_ && peek() == end; }

 private:
  static constexpr int end = -1;
  // The next byte, CR skipped, or `end`; inline for the bytes already buffered.
  int peek() {
    if (pos_ < len_ && !ended_) {
      const unsigned char c = static_cast<unsigned char>(buf_[pos_]);
      if (c != '\r' && c != 26) return c;
    }
    return peek_slow();
  }
  int peek_slow();
  void take() { ++pos_; }
  bool skip_whitespace();
  bool fail();

  Source* source_;
  Mode mode_;
  bool failed_ = false;
  bool ended_ = false;
  std::size_t pos_ = 0, len_ = 0;
  std::string number_;
  char buf_[4096];
};

// The value of `text` when the whole of it is one number as read_number reads
// it; nothing when it is not one, or lies beyond the range of a double.
std::optional<double> number_value(std::string_view text);
// Whether number_value(text) would give a value; faster, as it converts only
// numbers near the ends of the range.
bool is_number_text(std::string_view text);

constexpr bool is_space(int c) { return c == ' ' || (c >= 9 && c <= 13); }

template <class Sink>
bool TokenReader::read_token_into(Sink&& sink) {
  if (!skip_whitespace()) return fail();
  for (;;) {
    int c = peek();
    if (c == end || is_space(c)) break;
    // Hand over the run of token bytes that is already buffered.
    const std::size_t from = pos_;
    while (pos_ < len_) {
      const unsigned char b = static_cast<unsigned char>(buf_[pos_]);
      if (is_space(b) || b == 13 || b == 26) break;
      ++pos_;
    }
    if (pos_ > from) sink(buf_ + from, pos_ - from);
  }
  return true;
}

}  // namespace store
