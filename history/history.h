// The history view and the full-history pager, the copy to full history and
// the two resets.
//   view.cpp    `list`: the history view and its keys
//   pager.cpp   the full-history pager, 23 records a page
//   copy.cpp    the copy to full history (key "c" of the view)
//   resets.cpp  `histdump`, the history-and-balance reset; `dumpall`, the full reset
//   pager.h, copy.h, resets.h  what the view and the copy call of the others
//   drawing.h   the window and the records the view and the pager draw
#pragma once

#include "session/session.h"
#include "store/ledger.h"

namespace history {

void list(store::Prices& prices, store::Item& items, session::Session& session);
void histdump(store::Prices& prices, store::Item& items, session::Session& session);
void dumpall(store::Prices& prices, store::Item& items, session::Session& session);

}  // namespace history
