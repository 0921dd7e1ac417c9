// Keys for a headless run, with the index of the wait at which each one is
// read: `wait(at)` is then the screen just before that key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/headless_session.h"

namespace testing_support {

class Script {
 public:
  explicit Script(HeadlessRun& run) : run_(run) {}

  // Single keys, each read by getch (or by a typed line, a wait per key).
  std::size_t keys(std::string_view k) {
    run_.keys().keys(k);
    return advance(k.size());
  }
  std::size_t key(int code) {
    run_.keys().key(code);
    return advance(1);
  }
  // A typed line: its keys, then Enter.
  std::size_t type(std::string_view line) {
    run_.keys().type(line);
    return advance(line.size() + 1);
  }
  // The wait that follows everything scripted so far.
  std::size_t next() const { return count_; }

 private:
  std::size_t advance(std::size_t n) {
    const std::size_t at = count_;
    count_ += n;
    return at;
  }
  HeadlessRun& run_;
  std::size_t count_ = 0;
};

// The main file's bytes: these leading lines, then "0" up to line 250.
inline std::string main_lines(const std::vector<const char*>& leading) {
  std::string text;
  std::size_t n = 0;
  for (const char* l : leading) {
    text += l;
    text += "\r\n";
    ++n;
  }
  for (; n < 250; ++n) text += "0\r\n";
  return text;
}

// The status line's left part (the balance and what follows it), trailing
// blanks removed; the version label from column 55 on is left out.
inline std::string status_text(const console::Screen& s) {
  std::string text = row(s, 25).substr(0, 54);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace testing_support
