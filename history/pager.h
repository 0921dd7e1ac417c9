// The full-history pager, key "3" of the history view.
#pragma once

#include "session/session.h"
#include "store/ledger.h"

namespace history {

// Changes nothing.
void pager(const store::Prices& prices, session::Session& session);

}  // namespace history
