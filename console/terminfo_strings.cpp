/*
 * Looks up strings in the terminal description that curses has loaded and turns them into plain
 * bytes that can be sent without curses. Lookups go through capability(), which folds both of
 * tigetstr()'s failure values into nullptr; without_padding() turns that into an empty string.
 */
#include "console/terminfo_strings.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>

namespace console::terminfo {

namespace {

const char* capability(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

// `s` without its padding marks ("$<5>", "$<2*/>").
std::string without_padding(const char* s) {
  std::string out;
  for (; s && *s; ++s) {
    if (s[0] == '$' && s[1] == '<') {
      const char* end = s + 2;
      while (*end && *end != '>') ++end;
      if (*end == '>') {
        // The loop's ++s then steps past '>', so "a$<5>b" gives "ab"; an unclosed "$<" is copied
        // as it stands.
        s = end;
        continue;
      }
    }
    out.push_back(*s);
  }
  return out;
}

}  // namespace

bool has_alternate_screen() { return capability("smcup") && capability("rmcup"); }

const char* mouse_key() { return capability("kmous"); }

std::string give_back_bytes() {
  std::string out;
  for (const char* name : {"sgr0", "op", "cnorm", "rmkx", "rmcup"}) out += without_padding(capability(name));
  return out;
}

std::string cursor_to(int row, int column) {
  const char* cup = capability("cup");
  if (!cup) return {};
  return without_padding(tiparm(cup, row, column));
}

}  // namespace console::terminfo
