/*
 * Adds up item logs and prints the sums as CSV, JSON lines or an aligned table. tally_item_logs
 * lists the log folder, runs each matching file through tally, where read_records feeds a Tally
 * sink, and sorts the results by net. write_report then adds a total and passes both to one of
 * three writers, which share cells_of so that their figures agree. An unreadable log discards the
 * whole result, so partial sums are not returned; the writers keep the order they are given and do
 * not sort.
 */
#include "commands/report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "commands/csv.h"
#include "commands/entry.h"
#include "commands/json.h"
#include "commands/readable.h"
#include "commands/records.h"
#include "store/number_text.h"
#include "store/paths.h"

namespace commands {

namespace {

// Each record lands in exactly one place: the bought pair, the sold pair or the unparsed count.
class Tally : public RecordSink {
 public:
  explicit Tally(ItemTotals& totals) : t_(totals) {}

  void record(std::string_view text) override {
    // The log's name is the item of its entries, and settles their split.
    const Entry e = parse_entry(text, t_.item);
    if (e.kind == Kind::bought) {
      // The dereferences rest on parse_entry calling an entry bought or sold only when its
      // quantity and total are both numbers.
      t_.bought += *store::number_value(e.quantity);
      t_.spent += *store::number_value(e.total);
    } else if (e.kind == Kind::sold) {
      t_.sold += *store::number_value(e.quantity);
      t_.earned += *store::number_value(e.total);
    } else {
      ++t_.unparsed;
    }
  }
  // Counted at the beginning alone, so a long record adds one to unparsed however many pieces
  // follow.
  void long_record_begin(std::string_view) override { ++t_.unparsed; }
  void long_record_piece(std::string_view) override {}
  void long_record_end() override {}

 private:
  // Owned by the caller, and must outlive the sink.
  ItemTotals& t_;
};

constexpr std::string_view log_extension = store::path::item_log_extension;

// In any letter case, as the drive's names are.
bool ends_with_log_extension(const std::string& name) {
  // For a shorter name the subtraction below would wrap around and substr would throw.
  if (name.size() < log_extension.size()) return false;
  const std::string_view tail = std::string_view(name).substr(name.size() - log_extension.size());
  // Only A to Z are folded, and only on the name's side, so log_extension itself has to be in
  // lower case.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (lower(tail[i]) != log_extension[i]) return false;
  return true;
}

double net(const ItemTotals& t) { return t.earned - t.spent; }

// The order of the report; a net that is not a number goes last.
double sort_key(const ItemTotals& t) {
  // Infinite earnings minus infinite spending give NaN, which compares false with everything and
  // would break the strict ordering std::sort requires.
  const double n = net(t);
  return std::isnan(n) ? -std::numeric_limits<double>::infinity() : n;
}

// The cells of one row, as text; an average without units is empty.
struct Cells {
  // The order is a contract with csv_names and plain_names: slot i is printed under name i, so a
  // new figure needs a place in all three.
  std::optional<double> values[8];
};

Cells cells_of(const ItemTotals& t, bool averages) {
  Cells c;
  c.values[0] = t.bought;
  c.values[1] = t.spent;
  c.values[2] = t.sold;
  c.values[3] = t.earned;
  // 500 gp spent on 20 units gives 25; with no units the slot stays empty instead of dividing by
  // zero. The total row passes averages as false, so slots 4 and 5 are empty there.
  if (averages && t.bought != 0) c.values[4] = t.spent / t.bought;
  if (averages && t.sold != 0) c.values[5] = t.earned / t.sold;
  c.values[6] = net(t);
  c.values[7] = t.bought - t.sold;
  return c;
}

// With no items all sums are zero. A NaN in one log carries through to the total.
ItemTotals sum_of(const std::vector<ItemTotals>& items) {
  ItemTotals total;
  for (const ItemTotals& t : items) {
    total.bought += t.bought;
    total.spent += t.spent;
    total.sold += t.sold;
    total.earned += t.earned;
    total.unparsed += t.unparsed;
  }
  return total;
}

// The plain table keeps the ledger's number text; CSV and JSON, read by
// machines, get every digit.
std::string text_of(const std::optional<double>& v) { return v ? store::format_number(*v).str() : std::string(); }
std::string exact_text_of(const std::optional<double>& v) { return v ? exact_number(*v) : std::string(); }

constexpr const char* csv_names[] = {"units_bought", "gp_spent", "units_sold", "gp_earned", "average_buy_price",
                                     "average_sell_price", "net", "units_held"};
constexpr const char* plain_names[] = {"Bought", "Spent", "Sold", "Earned", "Avg buy", "Avg sell", "Net", "Held"};

void write_csv(const std::vector<ItemTotals>& items, const ItemTotals& total, Output& out) {
  out.put("row,item");
  for (const char* name : csv_names) {
    out.put(',');
    out.put(name);
  }
  out.put(",unparsed_records");
  out.put(csv_line_end);
  // The total row leaves the item field empty and begins "total,,". An absent average likewise
  // prints as an empty field, so every row keeps its eleven columns.
  auto row = [&](const ItemTotals& t, bool is_total) {
    out.put(is_total ? "total," : "item,");
    if (!is_total) csv_text(out, t.item);
    for (const auto& v : cells_of(t, !is_total).values) {
      out.put(',');
      out.put(exact_text_of(v));
    }
    out.put(',');
    out.put(store::format_count(t.unparsed));
    out.put(csv_line_end);
  };
  for (const ItemTotals& t : items) row(t, false);
  row(total, true);
}

void write_json(const std::vector<ItemTotals>& items, const ItemTotals& total, Output& out) {
  // Each row is an object on a line of its own, with no enclosing array. The "row" key tells the
  // total from an item that happens to be called Total.
  auto row = [&](const ItemTotals& t, bool is_total) {
    out.put(is_total ? "{\"row\":\"total\",\"item\":null" : "{\"row\":\"item\",\"item\":");
    if (!is_total) json_string(out, t.item);
    const Cells c = cells_of(t, !is_total);
    for (std::size_t i = 0; i < std::size(csv_names); ++i) {
      out.put(",\"");
      out.put(csv_names[i]);
      out.put("\":");
      if (c.values[i]) {
        json_exact_number(out, *c.values[i]);
      } else {
        out.put("null");
      }
    }
    out.put(",\"unparsed_records\":");
    out.put(store::format_count(t.unparsed));
    out.put("}\n");
  };
  for (const ItemTotals& t : items) row(t, false);
  row(total, true);
}

// Columns two blanks apart: the item left-aligned, the numbers right-aligned.
// Each byte of a name is one glyph, so its width is its length.
void write_plain(const std::vector<ItemTotals>& items, const ItemTotals& total, Output& out) {
  // The eight figures and the unparsed count, which has no slot in Cells.
  constexpr std::size_t columns = std::size(plain_names) + 1;
  struct Row {
    std::string item;
    std::string cells[columns];
  };
  // All cells are turned to text before anything is printed, since a column's width is known only
  // after its last row.
  std::vector<Row> rows;
  rows.reserve(items.size() + 2);
  auto add = [&](const std::string& item, const ItemTotals& t, bool averages) {
    Row r;
    r.item = item;
    const Cells c = cells_of(t, averages);
    for (std::size_t i = 0; i < std::size(plain_names); ++i) r.cells[i] = text_of(c.values[i]);
    r.cells[columns - 1] = store::format_count(t.unparsed);
    rows.push_back(std::move(r));
  };
  Row head;
  head.item = "Item";
  for (std::size_t i = 0; i < std::size(plain_names); ++i) head.cells[i] = plain_names[i];
  head.cells[columns - 1] = "Unparsed";
  rows.push_back(head);
  for (const ItemTotals& t : items) add(t.item, t, true);
  add("Total", total, false);

  std::size_t item_width = 0, widths[columns] = {};
  for (const Row& r : rows) {
    item_width = std::max(item_width, r.item.size());
    for (std::size_t i = 0; i < columns; ++i) widths[i] = std::max(widths[i], r.cells[i].size());
  }
  // Every number column takes its width plus two blanks: an item width of 10 and nine columns of 6
  // make a rule of 10 + 9 * 8 = 82 dashes.
  std::size_t line_width = item_width;
  for (std::size_t w : widths) line_width += 2 + w;

  auto put_row = [&](const Row& r, bool cp437) {
    if (cp437) {
      out.put_cp437(r.item);
    } else {
      out.put(r.item);
    }
    // Cannot go below zero, because the heading and the total were measured along with the items.
    out.put(std::string(item_width - r.item.size(), ' '));
    for (std::size_t i = 0; i < columns; ++i) {
      // In a column 6 wide, "25" gets 2 + 6 - 2 = 6 blanks before it.
      out.put(std::string(2 + widths[i] - r.cells[i].size(), ' '));
      out.put(r.cells[i]);
    }
    out.put('\n');
  };
  put_row(rows.front(), false);
  // Skips the heading and the total, which are plain ASCII; only item names hold code page 437
  // bytes. Without items the loop does not run.
  for (std::size_t i = 1; i + 1 < rows.size(); ++i) put_row(rows[i], true);
  out.put(std::string(line_width, '-'));
  out.put('\n');
  put_row(rows.back(), false);
}

}  // namespace

// A failed read is not reported here; the caller has to ask the source afterwards.
ItemTotals tally(store::TokenReader& log, std::string_view item) {
  ItemTotals t;
  t.item = item;
  Tally sink(t);
  read_records(log, sink);
  return t;
}

// `error` is written only on failure, so the caller should pass it in empty; an empty result alone
// may just mean no logs.
std::vector<ItemTotals> tally_item_logs(const store::Drive& drive, std::string& error) {
  const std::string dir = store::resolve(drive, store::path::item_log_dir);
  std::vector<std::string> names;
  std::vector<ItemTotals> items;
  if (!drive.disk->list_dir(dir.c_str(), names)) {
    // No folder yet: no logs. One that is there but cannot be listed would
    // make a report of nothing.
    if (const std::string why = unlistable_because(*drive.disk, dir); !why.empty()) error = cannot_read(dir, why);
    return items;
  }
  // Fixes the order of reading, so that among several unreadable logs the one named in the error
  // does not depend on the listing.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!ends_with_log_extension(name)) continue;
    const std::string host = dir + '/' + name;
    // A log that is there but cannot be read whole would make every sum wrong.
    if (const std::string why = unreadable_because(*drive.disk, host); !why.empty()) {
      error = cannot_read(host, why);
      return {};
    }
    store::FileSource file(*drive.disk, host);
    if (!file.opened()) continue;  // gone since the listing
    store::TokenReader log(&file);
    // Cuts by length, so the extension goes whatever its letter case.
    ItemTotals t = tally(log, std::string_view(name).substr(0, name.size() - log_extension.size()));
    // Has to come after the tally, which does the reading; the sums gathered up to the failure are
    // dropped.
    if (file.read_failed()) {
      error = cannot_read(host, "a read failed");
      return {};
    }
    items.push_back(std::move(t));
  }
  // Equal keys fall back to the byte order of the names, which also orders several logs whose net
  // is NaN.
  std::sort(items.begin(), items.end(), [](const ItemTotals& a, const ItemTotals& b) {
    if (sort_key(a) != sort_key(b)) return sort_key(a) > sort_key(b);
    return a.item < b.item;
  });
  return items;
}

void write_report(const std::vector<ItemTotals>& items, Format format, Output& out) {
  // Computed even for an empty list, so a report without logs still ends in a total row.
  const ItemTotals total = sum_of(items);
  switch (format) {
    case Format::csv: return write_csv(items, total, out);
    case Format::json: return write_json(items, total, out);
    case Format::plain: return write_plain(items, total, out);
  }
}

}  // namespace commands
