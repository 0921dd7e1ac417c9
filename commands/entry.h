// A record of the history file, the full-history file or an item log, split
// into the fields of a history entry: "Bought." or "Sold.", quantity, ".",
// item, ".at.", unit price, ".each(", total, "gp).Balance:", balance.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace commands {

enum class Kind { bought, sold, reset, unknown };

std::string_view kind_name(Kind kind);

// The fields are views into the record, as they stand in it. Only a bought or
// sold entry has them.
struct Entry {
  Kind kind = Kind::unknown;
  std::string_view quantity, item, unit_price, total, balance;
  // Set when the split between quantity and item had to be guessed.
  std::string note;
};

// The fixed tail is taken from the right, since no number holds a letter of
// the separators. Only the quantity and the item can be split in two ways
// (an item that starts with digits or dots); the split whose quantity times
// the unit price writes as the total wins, else the shorter quantity, noted.
Entry parse_entry(std::string_view record);

// A number as token input reads it: optional sign, digits with at most one
// ".", at least one digit, optional exponent; nothing else.
bool is_number_text(std::string_view text);

// The value of a number text as token input reads it; nothing when it is not
// one or lies beyond the range of a double.
std::optional<double> number_value(std::string_view text);

}  // namespace commands
