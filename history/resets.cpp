#include "history/history.h"
#include "store/ledger_files.h"

namespace history {

void histdump(store::Prices& prices, store::Item& items, session::Session& session) {
  using namespace store::slot;
  (void)store::append_full_history(session.drive, store::reset_marker);  // failures are silent by design
  prices[fullcount] = prices[fullcount] + 1;
  prices[balance] = 0;
  store::empty_history(session.drive);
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
  // Saved before the wait, so a program ended at the report (a hang-up,
  // Ctrl-C) leaves a table that agrees with the files already changed.
  (void)store::dump(prices, items, session.drive);  // failures are silent by design
  (void)con.getch();
}

void dumpall(store::Prices& prices, store::Item& items, session::Session& session) {
  using namespace store::slot;
  store::empty_history(session.drive);
  prices[histcount] = 0;
  prices[buyprice] = 0;
  prices[sellprice] = 0;
  prices[balance] = 0;
  items = "Nothing";
  (void)store::append_full_history(session.drive, store::reset_marker);  // failures are silent by design
  prices[fullcount] = prices[fullcount] + 1;
  (void)store::dump(prices, items, session.drive);  // failures are silent by design
}

}  // namespace history
