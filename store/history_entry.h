// The history entry and the reset marker: the one-token records of the history
// file, the full-history file and the item logs. The writer and the reader of
// an entry stand side by side here, so that the separators are spelled once.
//
//   "Bought." or "Sold.", quantity, ".", item, ".at.", unit price, ".each(",
//   total, "gp).Balance:", balance
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/ledger.h"

namespace store {

// The kinds of entry, as an entry begins.
namespace entry_kind {
constexpr std::string_view bought = "Bought.";
constexpr std::string_view sold = "Sold.";
}  // namespace entry_kind

constexpr std::string_view reset_marker = "Balance.Reset.to.0gp";

// One history entry, without its line break; `kind` is entry_kind::bought or
// entry_kind::sold.
std::string history_entry(std::string_view kind, double quantity, const Item& items, double price,
                          double total, double balance);

enum class RecordKind { bought, sold, reset, unknown };

// How the text before ".at." was cut into quantity and item. An item that
// starts with digits or dots can be cut in two places.
enum class Split {
  single,      // only one cut gives a number
  by_name,     // the item was known beforehand (the name of its log)
  by_price,    // the one cut whose total and quantity give the unit price written
  none_fits,   // two cuts, neither gives the price: the shorter quantity taken
  both_fit,    // two cuts, both give the price: the shorter quantity taken
};

// The fields are views into the record, as they stand in it. Only a bought or
// sold entry has them.
struct RecordFields {
  RecordKind kind = RecordKind::unknown;
  std::string_view quantity, item, unit_price, total, balance;
  Split split = Split::single;
  std::string_view other_quantity;  // the cut not taken, for none_fits and both_fit
};

// Reads a record. The fixed tail is cut from the right, since no number holds
// a letter of the separators. `known_item`, when given, is the item the record
// is expected to name (ASCII letter case aside, as in file names); a record
// that names another one is read as if none were known.
RecordFields read_record(std::string_view record, std::optional<std::string_view> known_item = std::nullopt);

}  // namespace store
