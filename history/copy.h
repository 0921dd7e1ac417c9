// The copy to full history, key "c" of the history view.
#pragma once

#include "session/session.h"
#include "store/ledger.h"

namespace history {

// Ends in the history-and-balance reset.
void copy(store::Prices& prices, store::Item& items, session::Session& session);

}  // namespace history
