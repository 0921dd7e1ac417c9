// CSV as RFC 4180 writes it: fields separated by ",", every line ended by
// CR LF, a field in double quotes when it holds a ",", a double quote
// (doubled inside) or a NUL byte. Text fields are code page 437, written as
// UTF-8.
#pragma once

#include <string_view>

#include "commands/output.h"

namespace commands {

constexpr std::string_view csv_line_end = "\r\n";

// A whole text field, quoted only when it must be.
void csv_text(Output& out, std::string_view cp437);

// A field written in pieces, always quoted: "\"", pieces, "\"".
void csv_quoted_piece(Output& out, std::string_view cp437);

}  // namespace commands
