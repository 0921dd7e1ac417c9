#include "console/console.h"

#include "console/keys.h"

namespace console {

void Console::read_line(std::string& out) {
  const std::size_t start = out.size();
  for (;;) {
    const int key = backend_.wait_key(screen_);
    if (key == key::enter || key == key::line_feed) {
      put(screen_, '\n');
      out.push_back('\n');
      return;
    }
    if (key == key::backspace) {
      if (out.size() > start) {
        out.pop_back();
        unput(screen_);
      }
      continue;
    }
    if (key == key::ctrl_d || key == key::ctrl_z) {
      put(screen_, '\n');
      out.push_back('\x1a');
      out.push_back('\n');
      return;
    }
    if (key == key::tab || (key >= 32 && key != key::del)) {
      out.push_back(static_cast<char>(key));
      put(screen_, static_cast<unsigned char>(key));
    }
    // Other control keys (Escape, Ctrl-letters) and keys without a
    // character code do nothing while a line is typed.
  }
}

}  // namespace console
