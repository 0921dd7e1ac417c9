// The history view and the full-history pager, the copy to full history and
// the two resets.
#pragma once

#include "cycle/session.h"
#include "store/ledger.h"

namespace history {

void list(store::Prices& prices, store::Item& items, cycle::Session& session);
void histdump(store::Prices& prices, store::Item& items, cycle::Session& session);
void dumpall(store::Prices& prices, store::Item& items, cycle::Session& session);

}  // namespace history
