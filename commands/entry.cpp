/*
 * Turns a stored record into an Entry through store::read_record and words the note for a doubtful
 * split.
 */
#include "commands/entry.h"

namespace commands {

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::bought: return "bought";
    case Kind::sold: return "sold";
    case Kind::reset: return "reset";
    case Kind::unknown: break;
  }
  return "unknown";
}

Entry parse_entry(std::string_view record, std::optional<std::string_view> known_item) {
  const store::RecordFields f = store::read_record(record, known_item);
  // The fields are views and the note alone owns its text, so an Entry must not outlive what they
  // point to.
  Entry e{f.kind, f.quantity, f.item, f.unit_price, f.total, f.balance, {}};
  if (f.split == store::Split::none_fits || f.split == store::Split::both_fit) {
    // With quantities 1 and 12 both fitting: "ambiguous split: quantity 1 or 12; both give the
    // unit price, took 1".
    e.note = "ambiguous split: quantity ";
    e.note += f.quantity;
    e.note += " or ";
    e.note += f.other_quantity;
    e.note += f.split == store::Split::both_fit ? "; both give the unit price, took " : "; neither gives the unit price, took ";
    e.note += f.quantity;
  }
  return e;
}

}  // namespace commands
