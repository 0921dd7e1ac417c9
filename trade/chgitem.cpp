#include "store/trade_record.h"
#include "trade/trade.h"

namespace trade {

// Writes only the item file: the next pass loads the new name from it, and
// the value table in memory is dropped unsaved, as after any unsaved action.
void chgitem(store::Prices&, store::Item&, session::Session& session) {
  console::Console& con = session.con;
  // No window of its own: the prompt stands under the main menu's choices.
  con.textcolor(console::colour::dark_grey);
  con.clreol();
  con.write("Enter new item name (No Spaces): ");
  con.textcolor(console::colour::white);
  con.clreol();
  // The reader passes over lines of blanks. A longer token is taken whole
  // (the rest of it never reaches a later prompt) and cut to what a name holds.
  store::Item name;
  if (!session.typed.read_token(name, store::item_limit)) return;  // no name: the old one stays
  (void)store::change_item(session.drive, session.last_load, name);  // failures are silent by design
}

}  // namespace trade
