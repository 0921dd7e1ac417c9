// The history-and-balance reset as the copy ends in it: its files and its
// steps inside an action the copy began.
#pragma once

#include "session/session.h"
#include "store/journal.h"
#include "store/ledger.h"

namespace history {

// The files of the history-and-balance reset, for an action about to begin:
// the full history appended to, the history and the save replaced.
void resets_history(store::Action& action);

// The history-and-balance reset inside `action`, which the copy began
// (`begun` false: it could not, and no file changes). The reset marker ends
// the copy's append to the full history when it is still open (`entries`),
// under one fsync.
void histdump(store::Prices& prices, store::Item& items, session::Session& session, store::Action& action,
              bool begun, store::Appender* entries = nullptr);

}  // namespace history
