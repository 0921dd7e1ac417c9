#include <cstdint>
#include <string>

#include "history/drawing.h"
#include "history/pager.h"
#include "store/file_system.h"
#include "store/paths.h"

namespace history {

namespace {

constexpr std::int64_t page = 23;

}  // namespace

// Reads the full-history file as it shows it: one record in memory at a time,
// however long the file. Between two keys it writes at most one page, so even
// a huge `fullcount` only means many pages.
void pager(const store::Prices& prices, session::Session& session) {
  console::Console& con = session.con;
  open_window(con, 1, 25);

  const std::int64_t records = store::count_of(prices[store::slot::fullcount]);
  std::int64_t co = 0;       // rows written on this page
  std::int64_t cd = records;  // records not yet shown
  {
    store::FileReader full(session.drive, store::path::full_history_file);
    for (std::int64_t i = 0; i < records; ++i) {
      // Past the end of the file the row stays empty but still counts.
      (void)show_next(full.tokens(), con);
      con.write("\n");
      if (++co == page) {
        cd -= page;
        con.write("\nPress any key to view the next ");
        con.write(std::to_string(cd));
        con.write(" items");
        (void)con.getch();
        con.write("\n\n");
        co = 0;
      }
    }
  }
  con.write("\nPress any key to return to the main menu");
  (void)con.getch();
}

}  // namespace history
