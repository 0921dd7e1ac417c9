// The history view and the full-history pager, the copy to full history and
// the two resets.
//   view.cpp    `list`: the history view and its keys
//   pager.cpp   the full-history pager, 23 records a page
//   copy.cpp    the copy to full history (key "c" of the view)
//   resets.cpp  `histdump`, the history-and-balance reset; `dumpall`, the full reset
//   branches.h  what the files above share
#pragma once

#include "session/session.h"
#include "store/ledger.h"

namespace history {

void list(store::Prices& prices, store::Item& items, session::Session& session);
void histdump(store::Prices& prices, store::Item& items, session::Session& session);
void dumpall(store::Prices& prices, store::Item& items, session::Session& session);

}  // namespace history
