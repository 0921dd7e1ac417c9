// Standard output through one buffer, and the ledger's code page 437 text
// written as UTF-8: each byte as the glyph the console shows for it (bytes
// 1-31 and 127 as their pictures, byte 0 as U+2400, never a raw NUL that would
// cut a field short in a spreadsheet). The first write that fails ends the
// command: it throws WriteFailed.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace commands {

// A write to standard output failed (a closed pipe, a full disk).
struct WriteFailed {
  int error;
};

// How a command writes its rows: its plain form, CSV or JSON Lines.
enum class Format { plain, csv, json };

class Output {
 public:
  // fd -1 keeps everything in memory, for held().
  explicit Output(int fd = -1) : fd_(fd) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void put(std::string_view bytes) {
    if (bytes.empty()) return;  // an empty view may have no data at all
    if (bytes.size() > sizeof buf_ - len_) return put_long(bytes);
    std::memcpy(buf_ + len_, bytes.data(), bytes.size());
    len_ += bytes.size();
  }
  void put(char c) {
    if (len_ == sizeof buf_) drain();
    buf_[len_++] = c;
  }

  // `raw` decoded from code page 437. A byte for which `Escape::special(b)`
  // holds, or any byte outside printable ASCII, goes first to
  // `Escape::write(b, out)`, which returns false to leave it to the decoding.
  template <class Escape>
  void put_cp437(std::string_view raw);
  void put_cp437(std::string_view raw);

  // Writes out what the buffer holds.
  void flush();
  const std::string& held() const { return held_; }

 private:
  void put_long(std::string_view bytes);
  void drain();
  void write_out(std::string_view bytes);
  void put_glyph(unsigned char b);

  int fd_;
  std::size_t len_ = 0;
  std::string held_;
  char buf_[1 << 16];
};

struct NoEscape {
  static bool special(unsigned char) { return false; }
  static bool write(unsigned char, Output&) { return false; }
};

template <class Escape>
void Output::put_cp437(std::string_view raw) {
  const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
  const auto* const end = p + raw.size();
  while (p < end) {
    const auto* run = p;
    while (p < end && *p >= 32 && *p < 127 && !Escape::special(*p)) ++p;
    if (p > run) put(std::string_view(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)));
    if (p == end) break;
    if (!Escape::write(*p, *this)) put_glyph(*p);
    ++p;
  }
}

inline void Output::put_cp437(std::string_view raw) { put_cp437<NoEscape>(raw); }

}  // namespace commands
