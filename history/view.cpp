#include <algorithm>
#include <cstdint>

#include "history/copy.h"
#include "history/drawing.h"
#include "history/history.h"
#include "history/pager.h"
#include "store/file_system.h"
#include "store/paths.h"

namespace history {

namespace {

// From this many entries on the view warns, and lists only as many as its
// window holds.
constexpr double warning_from = 19;
constexpr std::int64_t listed_with_warning = 18;

void draw(const store::Prices& prices, session::Session& session) {
  console::Console& con = session.con;
  open_window(con, 2, 24);

  const double histcount = prices[store::slot::histcount];
  const bool too_big = histcount >= warning_from;
  if (too_big) {
    con.textcolor(console::colour::light_red);
    con.clreol();
    con.write("History is too big, please press 'c'");
    // The first entry follows on the same row, in white.
    con.textcolor(console::colour::white);
    con.clreol();
  }

  // Below the warning the count is at most 18, so a hand-edited count never
  // runs the list long.
  const std::int64_t listed = too_big ? listed_with_warning : std::max<std::int64_t>(0, store::count_of(histcount));
  store::FileReader history(session.drive, store::path::history_file);
  for (std::int64_t i = 0; i < listed; ++i) {
    // An entry the file does not hold leaves its row empty.
    (void)show_next(history.tokens(), con);
    con.write("\n");
  }

  const std::string full(store::path::full_history_file);
  con.write("\nPress 3 to view '" + full + "'\n");
  con.write("Press c to copy all of History to '" + full + "'\n");
  con.write("Press x to return to the Menu");
}

}  // namespace

void list(store::Prices& prices, store::Item& items, session::Session& session) {
  draw(prices, session);
  const char choice = static_cast<char>(session.con.getch());
  switch (choice) {
    case '3': pager(prices, session); return;     // main menu without saving
    case 'c': copy(prices, items, session); return;  // saved by the reset
    case 'x':
    case 'X': return;  // main menu without saving
    default: session::end_of_program(session);  // blanks the view's window
  }
}

}  // namespace history
