#include "history/branches.h"
#include "history/history.h"
#include "store/journal.h"
#include "store/ledger_files.h"

namespace history {

using store::Role;

void resets_history(store::Action& action) {
  action.appends(Role::full_history);
  action.replaces(Role::history);
  store::saves(action);
}

void histdump(store::Prices& prices, store::Item& items, session::Session& session) {
  store::Action action(session.drive);
  resets_history(action);
  const bool begun = action.begin();  // not begun: no file changes, in silence
  histdump(prices, items, session, action, begun);
}

void histdump(store::Prices& prices, store::Item& items, session::Session& session, store::Action& action,
              bool begun) {
  using namespace store::slot;
  prices[fullcount] = prices[fullcount] + 1;
  prices[balance] = 0;
  prices[histcount] = 0;

  console::Console& con = session.con;
  if (prices[copiedflag] == 1) {
    // After a copy the window is still the history view's.
    con.clrscr();
    con.write("'C:\\vindar\\ostrel\\history.txt' was copied over to 'C:\\vindar\\ostrel\\fullhist.txt'\n");
    con.write("'C:\\vindar\\ostrel\\history.txt' was also cleared.");
    prices[copiedflag] = 0;
  } else {
    // Where the cursor stands: under the main menu's choices.
    con.write("History Cleared");
  }
  // The marker, the emptied history and the save, committed before the wait,
  // so a program ended at the report (a hang-up, Ctrl-C) leaves a table that
  // agrees with the files. Failures are silent by design.
  std::string marker;
  store::add_full_history_record(marker, store::reset_marker);
  if (begun) {
    (void)action.append(Role::full_history, marker);
    (void)action.empty(Role::history);
    (void)store::dump(action, prices, items);
    (void)action.commit();
  }
  (void)con.getch();
}

void dumpall(store::Prices& prices, store::Item& items, session::Session& session) {
  using namespace store::slot;
  prices[histcount] = 0;
  prices[buyprice] = 0;
  prices[sellprice] = 0;
  prices[balance] = 0;
  items = "Nothing";
  prices[fullcount] = prices[fullcount] + 1;
  // The emptied history, the marker and the save, all or nothing; failures
  // are silent by design.
  store::Action action(session.drive);
  action.replaces(Role::history);
  action.appends(Role::full_history);
  store::saves(action);
  if (!action.begin()) return;
  std::string marker;
  store::add_full_history_record(marker, store::reset_marker);
  (void)action.empty(Role::history);
  (void)action.append(Role::full_history, marker);
  (void)store::dump(action, prices, items);
  (void)action.commit();
}

}  // namespace history
