#include "commands/output.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "console/cp437.h"

namespace commands {

namespace {

struct Glyph {
  char bytes[3];
  unsigned char len;
};

// Every glyph of the code page lies below U+10000: at most three bytes.
const std::array<Glyph, 256> utf8_glyphs = [] {
  std::array<Glyph, 256> t{};
  for (int b = 0; b < 256; ++b) {
    const char32_t c = b == 0 ? U'\u2400' : console::cp437_to_unicode(static_cast<unsigned char>(b));
    Glyph& g = t[b];
    if (c < 0x80) {
      g.bytes[0] = static_cast<char>(c);
      g.len = 1;
    } else if (c < 0x800) {
      g.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
      g.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
      g.len = 2;
    } else {
      g.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
      g.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      g.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
      g.len = 3;
    }
  }
  return t;
}();

}  // namespace

void Output::put_long(std::string_view bytes) {
  drain();
  // Too big for the buffer: straight out.
  if (bytes.size() > sizeof buf_) return write_out(bytes);
  std::memcpy(buf_, bytes.data(), bytes.size());
  len_ = bytes.size();
}

void Output::put_glyph(unsigned char b) {
  const Glyph& g = utf8_glyphs[b];
  put(std::string_view(g.bytes, g.len));
}

void Output::drain() {
  const std::size_t len = len_;
  len_ = 0;
  write_out(std::string_view(buf_, len));
}

void Output::write_out(std::string_view bytes) {
  if (fd_ < 0) {
    held_.append(bytes);
    return;
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // Nothing more is read or written: the reader is gone or the disk is full.
    if (n <= 0) throw WriteFailed{n < 0 ? errno : EIO};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Output::flush() { drain(); }

}  // namespace commands
