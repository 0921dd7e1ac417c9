// JSON Lines: one JSON object per line, each ended by LF. Text fields are
// code page 437, written as UTF-8 strings; the few bytes JSON does not take
// as they are (", \ and NUL) are escaped.
#pragma once

#include <string>
#include <string_view>

#include "commands/output.h"

namespace commands {

// A whole string, quotes included.
void json_string(Output& out, std::string_view cp437);

// The inside of a string written in pieces.
void json_string_piece(Output& out, std::string_view cp437);

// A value as the system's number text, which is always a JSON number.
void json_number(Output& out, double value);

// The shortest text that reads back as the same double, for outputs that
// machines read: "0" for either zero, nothing for a value that is not finite.
std::string exact_number(double value);

// exact_number as a JSON number, null when it is not finite.
void json_exact_number(Output& out, double value);

}  // namespace commands
