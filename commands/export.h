// `export`: one row per record of the history file, the full-history file or
// an item log, in file order, with the fields of a history entry and the
// record as stored. Every record the file holds goes out, whatever the counts
// of the main file say.
#pragma once

#include "commands/output.h"
#include "store/tokens.h"

namespace commands {

// The header line (CSV) and one row per record. The plain form is CSV.
void export_records(store::TokenReader& records, Format format, Output& out);

}  // namespace commands
