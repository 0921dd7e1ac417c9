// The history view and the full-history pager, the copy to full history and
// the two resets.
//   history.h   `list`, `histdump` and `dumpall`, for the main menu
//   view.cpp    `list`: the history view and its keys
//   pager.h     the full-history pager, 23 records a page (key "3" of the view)
//   copy.h      the copy to full history (key "c" of the view) and its
//               reading of the history, `copy_records`
//   resets.h    the history-and-balance reset as the copy ends in it;
//               resets.cpp holds both resets, `histdump` and `dumpall`
//   drawing.h   the window and the records the view and the pager draw
#pragma once

#include "session/session.h"
#include "store/ledger.h"

namespace history {

void list(store::Prices& prices, store::Item& items, session::Session& session);
void histdump(store::Prices& prices, store::Item& items, session::Session& session);
void dumpall(store::Prices& prices, store::Item& items, session::Session& session);

}  // namespace history
