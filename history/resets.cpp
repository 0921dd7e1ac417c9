#include "history/history.h"
#include "history/resets.h"
#include "store/history_entry.h"
#include "store/journal.h"
#include "store/ledger_files.h"
#include "store/paths.h"

namespace history {

using store::Role;

void resets_history(store::Action& action) {
  action.appends(Role::full_history);
  action.replaces(Role::history);
  store::saves(action);
}

namespace {

// The commit step of both resets: the marker, the emptied history and the
// save, one action. Failures are silent by design.
void commit_reset(store::Action& action, const store::Prices& prices, const store::Item& items,
                  store::Appender* entries = nullptr) {
  std::string marker;
  store::add_full_history_record(marker, store::reset_marker);
  if (entries != nullptr && *entries)
    (void)(entries->add(marker) && entries->finish());
  else
    (void)action.append(Role::full_history, marker);
  (void)action.empty(Role::history);
  (void)store::dump(action, prices, items);
  (void)action.commit();
}

// The report step of the history-and-balance reset, chosen by whether a copy
// came before it.
void report_reset(bool copied, console::Console& con) {
  if (copied) {
    // After a copy the window is still the history view's.
    con.clrscr();
    const std::string history(store::path::history_file), full(store::path::full_history_file);
    con.write("'" + history + "' was copied over to '" + full + "'\n");
    con.write("'" + history + "' was also cleared.");
  } else {
    // Where the cursor stands: under the main menu's choices.
    con.write("History Cleared");
  }
}

}  // namespace

void histdump(store::Prices& prices, store::Item& items, session::Session& session) {
  store::Action action(session.drive, session.last_load);
  resets_history(action);
  const bool begun = action.begin();  // not begun: no file changes, in silence
  histdump(prices, items, session, action, begun);
}

void histdump(store::Prices& prices, store::Item& items, session::Session& session, store::Action& action,
              bool begun, store::Appender* entries) {
  using namespace store::slot;
  prices[fullcount] = prices[fullcount] + 1;
  prices[balance] = 0;
  prices[histcount] = 0;
  const bool copied = prices[copiedflag] == 1;
  if (copied) prices[copiedflag] = 0;
  // Committed before the wait, so a program ended at the report (a hang-up,
  // Ctrl-C) leaves a table that agrees with the files.
  if (begun) commit_reset(action, prices, items, entries);
  report_reset(copied, session.con);
  (void)session.con.getch();
}

void dumpall(store::Prices& prices, store::Item& items, session::Session& session) {
  using namespace store::slot;
  prices[histcount] = 0;
  prices[buyprice] = 0;
  prices[sellprice] = 0;
  prices[balance] = 0;
  items = "Nothing";
  prices[fullcount] = prices[fullcount] + 1;
  store::Action action(session.drive, session.last_load);
  resets_history(action);
  if (action.begin()) commit_reset(action, prices, items);
}

}  // namespace history
