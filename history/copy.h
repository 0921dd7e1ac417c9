// The copy to full history, key "c" of the history view.
#pragma once

#include <cstdint>
#include <string_view>

#include "session/session.h"
#include "store/ledger.h"
#include "store/tokens.h"

namespace history {

// Ends in the history-and-balance reset.
void copy(store::Prices& prices, store::Item& items, session::Session& session);

// Where the copy's records go; false refuses them and ends the copy.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual bool add(std::string_view bytes) = 0;
};

// The first `count` entries of `history` as full-history records: each entry
// read as the token reader reads a token (whitespace between entries, a CR
// dropped wherever it stands, byte 26 the end of the file), after the CR LF
// that opens a record. The bytes reach `out` in pieces of bounded size, so
// neither a long history nor a long entry is held whole. Ends at the end of
// the file when it holds fewer entries. False when `out` refused a piece.
bool copy_records(store::Source& history, std::int64_t count, RecordSink& out);

}  // namespace history
