/*
 * Runs the main cycle: run() recovers the drive, prepares the screen and then repeats menu() until
 * a ProgramEnd exception brings the exit status. Each pass of menu() loads the prices and the item
 * name, redraws the screen and hands one key to its action. The draw functions share the console's
 * current window and colours, so each sets its own before writing. The status line must be drawn
 * before the version label, since clearing its full row would wipe the label.
 */
#include "cycle/menu.h"

#include "cycle/version.h"
#include "history/history.h"
#include "store/journal.h"
#include "store/ledger_files.h"
#include "store/number_text.h"
#include "store/paths.h"
#include "store/status_line.h"
#include "trade/trade.h"

namespace cycle {

using store::slot::balance;
using store::slot::buyprice;
using store::slot::sellprice;

void startup(store::Prices& prices, session::Session& session) {
  store::make_directories(session.drive);
  // The folders are made first because the lock moves to the data folder once that exists. The
  // result is dropped, so the screen is prepared whether or not the lock is held.
  if (session.lock != nullptr) (void)session.lock->take(session.drive);
  prices.fill(0.0);
  console::Console& con = session.con;
  con.window(1, 1, 80, 25);
  con.textcolor(console::colour::white);
  con.textbackground(console::colour::black);
  con.clrscr();
}

namespace {

void draw_status_line(const store::Prices& prices, console::Console& con) {
  con.window(1, 25, 80, 25);
  con.textcolor(console::colour::black);
  con.textbackground(console::colour::white);
  con.clrscr();
  con.write("Balance: ");
  // The hint picks one of three lines: none shows the balance in green; break_even shows it in
  // red, then the break-even figure in green; any other shows it in red, then the advice, also in
  // red.
  const store::LossHint hint = store::loss_hint(prices);
  if (hint != store::LossHint::none) {
    con.textcolor(console::colour::red);
    con.clreol();
    con.write(store::format_number(prices[balance]));
    con.textcolor(console::colour::black);
    con.clreol();
    con.write(" ; ");
    con.textcolor(console::colour::green);
    con.clreol();
    if (hint == store::LossHint::break_even) {
      con.write(store::format_number(store::break_even(prices)));
    } else {
      con.textcolor(console::colour::red);
      con.clreol();
      con.write("Change the Sell Price");
    }
  } else {
    con.textcolor(console::colour::green);
    con.clreol();
    con.write(store::format_number(prices[balance]));
  }
}

void draw_version_label(console::Console& con) {
  // This is the right end of the status line's row: balance text that runs past column 54 is
  // overwritten here.
  con.window(55, 25, 80, 25);
  con.textcolor(console::colour::black);
  con.textbackground(console::colour::white);
  con.clrscr();
  con.write(version::label_head);
  con.textcolor(console::colour::light_blue);
  con.clreol();
  con.write(version::label_number);
  con.textcolor(console::colour::black);
  con.clreol();
  con.write(version::label_tail);
}

void draw_title_line(const store::Prices& prices, const store::Item& items, console::Console& con) {
  // With a buy price of 10, a sell price of 12 turns both figures green, 8 light red and 10
  // yellow.
  const int k = price_colour(prices[buyprice], prices[sellprice]);
  con.window(1, 1, 80, 1);
  con.textcolor(console::colour::black);
  con.textbackground(console::colour::white);
  con.clrscr();
  con.write("B: ");
  con.write(items);
  con.write(" at ");
  con.textcolor(k);
  con.clreol();
  con.write(store::format_number(prices[buyprice]));
  con.textcolor(console::colour::black);
  con.clreol();
  con.write(" - S: ");
  con.write(items);
  con.write(" at ");
  con.textcolor(k);
  con.clreol();
  con.write(store::format_number(prices[sellprice]));
}

void draw_tip_line(console::Console& con) {
  con.window(1, 24, 80, 24);
  con.textcolor(console::colour::white);
  con.textbackground(console::colour::black);
  con.clreol();
  con.write("Tip: Go to '" + std::string(store::path::item_log_tip) + "' to see individual items.");
}

void draw_menu_area(console::Console& con) {
  con.window(1, 2, 80, 23);
  con.textcolor(console::colour::white);
  con.textbackground(console::colour::black);
  con.clrscr();
  con.write("1. Buy\n");
  con.write("2. Sell\n");
  con.write("3. History / Manage\n");
  con.write("4. Change Item\n");
  con.write("<. Reset History and Balance\n");
  con.write(">. Reset Everything or Install Core\n");
  con.write("x. Exit\n\n");
}

}  // namespace

void menu(store::Prices& prices, store::Item& items, session::Session& session) {
  console::Console& con = session.con;
  // Loaded before any drawing, since the status and title lines show these values.
  session.last_load = store::fileop(prices, items, session.drive);
  draw_status_line(prices, con);
  draw_version_label(con);
  draw_title_line(prices, items, con);
  draw_tip_line(con);
  // Drawn last, so rows 2 to 23 in white on black are the window and colours the chosen action
  // starts with.
  draw_menu_area(con);

  switch (con.getch()) {
    case '1': trade::buy(prices, items, session); break;
    case '2': trade::sell(prices, items, session); break;
    case '3': history::list(prices, items, session); break;
    case '4': trade::chgitem(prices, items, session); break;
    case '<': history::histdump(prices, items, session); break;
    case '>': history::dumpall(prices, items, session); break;
    case 'x': session::end_of_program(session);
    default: startup(prices, session); break;
  }
}

int run(session::Session& session) {
  // One table and one item name for the whole run.
  store::Prices prices{};
  store::Item items;
  // Recovery comes before the first load in menu(). The loop has no exit of its own: a ProgramEnd
  // thrown anywhere below it unwinds to the catch, which turns it into the return value.
  try {
    (void)store::recover(session.drive);  // what a crash left: undone, or removed
    startup(prices, session);
    for (;;) menu(prices, items, session);
  } catch (const console::ProgramEnd& end) {
    return end.status;
  }
}

}  // namespace cycle
