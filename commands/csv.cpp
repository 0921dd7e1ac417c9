#include "commands/csv.h"

namespace commands {

namespace {

struct CsvEscape {
  static bool special(unsigned char b) { return b == '"'; }
  static bool write(unsigned char b, Output& out) {
    if (b != '"') return false;
    out.put("\"\"");
    return true;
  }
};

bool needs_quotes(std::string_view text) {
  for (char c : text)
    if (c == ',' || c == '"' || c == '\0') return true;
  return false;
}

}  // namespace

void csv_text(Output& out, std::string_view cp437) {
  if (!needs_quotes(cp437)) return out.put_cp437(cp437);
  out.put('"');
  out.put_cp437<CsvEscape>(cp437);
  out.put('"');
}

void csv_quoted_piece(Output& out, std::string_view cp437) { out.put_cp437<CsvEscape>(cp437); }

}  // namespace commands
