// What the fuzz targets share: sources that hand the fuzzer's bytes to a
// TokenReader in pieces of chosen sizes, and a check that stops the run.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "store/tokens.h"

namespace fuzz {

// A finding: says what went wrong and ends the process, which libFuzzer
// records as a crash with the input that caused it.
#define FUZZ_CHECK(cond, ...)                                                   \
  do {                                                                          \
    if (!(cond)) {                                                              \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::fprintf(stderr, __VA_ARGS__);                                        \
      std::fprintf(stderr, "\n");                                               \
      std::abort();                                                             \
    }                                                                           \
  } while (0)

// How the bytes are cut into the pieces one fill() returns.
enum class Cut {
  whole,   // as much as the reader asks for
  bytes,   // one byte at a time
  ragged,  // 1, 2, 3, 5, 8, ... bytes, so every position ends a piece sometime
  lines,   // up to and including each line feed, as a terminal hands over typed lines
};

class PieceSource : public store::Source {
 public:
  PieceSource(std::string_view bytes, Cut cut) : bytes_(bytes), cut_(cut) {}

  std::size_t fill(char* buf, std::size_t cap) override {
    std::size_t n = bytes_.size() - at_;
    switch (cut_) {
      case Cut::whole: break;
      case Cut::bytes: n = std::min<std::size_t>(n, 1); break;
      case Cut::ragged:
        n = std::min(n, step_);
        step_ = step_ > 4000 ? 1 : step_ + previous_;
        previous_ = n == 0 ? 1 : n;
        break;
      case Cut::lines: {
        const std::size_t feed = bytes_.find('\n', at_);
        if (feed != std::string_view::npos) n = feed + 1 - at_;
        break;
      }
    }
    n = std::min(n, cap);
    std::memcpy(buf, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string_view bytes_;
  Cut cut_;
  std::size_t at_ = 0;
  std::size_t step_ = 1, previous_ = 1;
};

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Shows a value exactly, for messages.
inline std::string exact(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g (%a)", v, v);
  return buf;
}

}  // namespace fuzz
