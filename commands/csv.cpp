/*
 * Writes code page 437 text as CSV fields, sending plain ASCII straight to Output and the rest
 * through its decoder, with CsvEscape doubling the quotes.
 */
#include "commands/csv.h"

#include <array>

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

// Bytes that go out as they are, unquoted: printable ASCII but "," and the quote.
constexpr auto as_is = [] {
  std::array<bool, 256> t{};
  for (int b = 32; b < 127; ++b) t[b] = b != ',' && b != '"';
  return t;
}();

bool needs_quotes(std::string_view text) {
  // Line breaks need no test: the decoder writes bytes 13 and 10 as pictures, so they cannot end a
  // row.
  for (char c : text)
    if (c == ',' || c == '"' || c == '\0') return true;
  return false;
}

}  // namespace

void csv_text(Output& out, std::string_view cp437) {
  std::size_t plain = 0;
  while (plain < cp437.size() && as_is[static_cast<unsigned char>(cp437[plain])]) ++plain;
  // An empty field also leaves here, as nothing between its commas.
  if (plain == cp437.size()) return out.put(cp437);
  if (!needs_quotes(cp437)) return out.put_cp437(cp437);
  out.put('"');
  out.put_cp437<CsvEscape>(cp437);
  out.put('"');
}

void csv_quoted_piece(Output& out, std::string_view cp437) { out.put_cp437<CsvEscape>(cp437); }

}  // namespace commands
