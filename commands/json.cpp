/*
 * Writes code page 437 text and doubles as JSON, with JsonEscape hooked into Output's decoder.
 */
#include "commands/json.h"

#include <charconv>
#include <cmath>

#include "store/number_text.h"

namespace commands {

namespace {

// After decoding only NUL is left of the control characters: bytes 1-31 are
// the console's pictures.
struct JsonEscape {
  static bool special(unsigned char b) { return b == '"' || b == '\\'; }
  static bool write(unsigned char b, Output& out) {
    switch (b) {
      case '"': out.put("\\\""); return true;
      case '\\': out.put("\\\\"); return true;
      // special() need not name NUL, because the decoder offers every byte outside printable ASCII
      // to write() first.
      case 0: out.put("\\u0000"); return true;
      default: return false;
    }
  }
};

}  // namespace

void json_string(Output& out, std::string_view cp437) {
  out.put('"');
  json_string_piece(out, cp437);
  out.put('"');
}

void json_string_piece(Output& out, std::string_view cp437) { out.put_cp437<JsonEscape>(cp437); }

void json_number(Output& out, double value) { out.put(store::format_number(value).view()); }

std::string exact_number(double value) {
  if (!std::isfinite(value)) return {};
  // Catches negative zero too, which to_chars would write as "-0".
  if (value == 0) return "0";
  // The longest shortest-form double takes 24 characters, as in -1.7976931348623157e+308; to_chars
  // adds no terminator, so r.ptr marks the end.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

void json_exact_number(Output& out, double value) {
  const std::string text = exact_number(value);
  out.put(text.empty() ? std::string_view("null") : std::string_view(text));
}

}  // namespace commands
