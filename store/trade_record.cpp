#include "store/trade_record.h"

#include "store/history_entry.h"
#include "store/journal.h"
#include "store/ledger_files.h"
#include "store/paths.h"

namespace store {

std::size_t price_slot(Deal deal) { return deal == Deal::purchase ? slot::buyprice : slot::sellprice; }

double unit_price(double cash, double amount, double price) { return amount != 0 ? cash / amount : price; }

std::string apply_trade(Deal deal, double amount, double price, Prices& prices, const Item& items) {
  using namespace slot;
  std::string entry;
  if (amount != 0) {
    const double sign = deal == Deal::purchase ? -1.0 : 1.0;
    prices[balance] = prices[balance] + sign * (amount * price);
    const std::string_view kind = deal == Deal::purchase ? entry_kind::bought : entry_kind::sold;
    entry = history_entry(kind, amount, items, price, price * amount, prices[balance]);
    prices[histcount] += 1;
    prices[pendingcount] += 1;
  }
  prices[price_slot(deal)] = price;
  return entry;
}

bool record_trade(const Drive& drive, const LoadReport& last_load, std::string_view entry, const Prices& prices,
                  const Item& items) {
  Action action(drive, last_load);
  std::string line;
  if (!entry.empty()) {
    line = std::string(entry) + "\r\n";
    action.appends(Role::history);
    action.appends(Role::item_log, items);
  }
  saves(action);
  // Failures are silent: the values in memory go on, the next load brings
  // back the files as they were.
  if (!action.begin()) return false;
  // After a failure the later steps do nothing (the action is rolled back),
  // but for an action without a journal, where each file goes on its own.
  bool written = true;
  if (!line.empty()) {
    written = action.append(Role::history, line) && written;
    written = action.append(Role::item_log, line, items) && written;
  }
  written = dump(action, prices, items) && written;
  return action.commit() && written;
}

// A one-file action, like every change of a ledger file: it settles a journal
// a failed rollback left behind before it writes, and a failed write leaves
// the old name in place.
bool change_item(const Drive& drive, const LoadReport& last_load, std::string_view name) {
  Action action(drive, last_load);
  action.replaces(Role::items);
  if (!action.begin()) return false;
  const bool written = action.replace(Role::items, name);
  return action.commit() && written;
}

}  // namespace store
