/*
 * Loads the ledger's value table and item name and prints them as one line, plain or JSON.
 * read_status checks the main and item files before store::fileop fills the figures, and puts any
 * failure in the error field. write_status only formats what it is given and touches no file.
 */
#include "commands/status.h"

#include "commands/json.h"
#include "commands/readable.h"
#include "store/ledger_files.h"
#include "store/number_text.h"
#include "store/paths.h"
#include "store/status_line.h"

namespace commands {

using store::slot::balance;
using store::slot::buyprice;
using store::slot::sellprice;

StatusFigures read_status(const store::Drive& drive) {
  StatusFigures f;
  const std::string main_file = store::resolve(drive, store::path::main_file);
  const std::string item_file = store::resolve(drive, store::path::item_file);
  // Both are checked before loading, and the first one with a problem is reported.
  for (const std::string& host : {main_file, item_file}) {
    const std::string why = unreadable_because(*drive.disk, host);
    if (!why.empty()) {
      f.error = cannot_read(host, why);
      return f;
    }
  }
  // Needed on its own because unreadable_because gives "" for a missing file too. One of the two
  // is enough to go on.
  if (!present(*drive.disk, main_file) && !present(*drive.disk, item_file)) {
    f.error = drive.root + " holds no ledger yet";
    return f;
  }
  const store::LoadReport loaded = store::fileop(f.prices, f.items, drive);
  // A file can pass the check above and still fail while being read; only the first such file is
  // named.
  if (!loaded.unread.empty()) f.error = cannot_read(*loaded.unread.begin(), "a read failed");
  return f;
}

void write_status(const StatusFigures& figures, Format format, Output& out) {
  const store::Prices& prices = figures.prices;
  const store::Item& items = figures.items;
  const store::LossHint hint = store::loss_hint(prices);
  // Decides whether break_even, computed in either case, is shown.
  const bool shows_figure = hint == store::LossHint::break_even;
  const double break_even = store::break_even(prices);

  if (format == Format::json) {
    out.put("{\"item\":");
    json_string(out, items);
    out.put(",\"buy_price\":");
    json_number(out, prices[buyprice]);
    out.put(",\"sell_price\":");
    json_number(out, prices[sellprice]);
    out.put(",\"balance\":");
    json_number(out, prices[balance]);
    out.put(",\"break_even\":");
    if (shows_figure) {
      json_number(out, break_even);
    } else {
      // The key stays present for readers of the JSON; null also stands for the
      // change-the-sell-price hint, which only the plain line spells out.
      out.put("null");
    }
    out.put("}\n");
    return;
  }
  out.put_cp437(items);
  out.put(": buy ");
  out.put(store::format_number(prices[buyprice]).view());
  out.put(", sell ");
  out.put(store::format_number(prices[sellprice]).view());
  out.put("; balance ");
  out.put(store::format_number(prices[balance]).view());
  out.put(" gp");
  if (shows_figure) {
    out.put("; sell ");
    out.put(store::format_number(break_even).view());
    out.put(" to break even");
  } else if (hint == store::LossHint::change_sell_price) {
    // With any other hint the line ends after the balance.
    out.put("; change the sell price");
  }
  out.put('\n');
}

}  // namespace commands
