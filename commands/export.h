// `export`: one row per record of the history file, the full-history file or
// an item log, in file order, with the fields of a history entry and the
// record as stored. Every record the file holds goes out, whatever the counts
// of the main file say.
#pragma once

#include <optional>
#include <string_view>

#include "commands/output.h"
#include "store/tokens.h"

namespace commands {

// The header line (CSV) and one row per record. The plain form is CSV. The
// records of an item log name its item, `known_item`.
void export_records(store::TokenReader& records, Format format, Output& out,
                    std::optional<std::string_view> known_item = std::nullopt);

}  // namespace commands
