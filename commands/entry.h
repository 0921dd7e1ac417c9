// A record of the history file, the full-history file or an item log, read
// into the fields of a history entry (store/history_entry.h), with a note for
// the rows where the split between quantity and item is not certain.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/history_entry.h"

namespace commands {

using Kind = store::RecordKind;

std::string_view kind_name(Kind kind);

struct Entry {
  Kind kind = Kind::unknown;
  std::string_view quantity, item, unit_price, total, balance;
  // Set when the split between quantity and item had to be guessed.
  std::string note;
};

// The split is settled by `known_item` (the name of the log read) when the
// record names it, else by the program's own arithmetic: the cut for which
// total ÷ quantity gives the unit price as the program writes it.
Entry parse_entry(std::string_view record, std::optional<std::string_view> known_item = std::nullopt);

}  // namespace commands
