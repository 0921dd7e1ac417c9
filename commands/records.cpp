/*
 * Gathers each token in one reused buffer and hands it to the sink whole or, past record_cap, as
 * head, pieces and end.
 */
#include "commands/records.h"

#include <string>

namespace commands {

void read_records(store::TokenReader& tokens, RecordSink& sink) {
  std::string held;
  held.reserve(record_cap);
  for (;;) {
    held.clear();
    bool long_one = false;
    const bool read = tokens.read_token_into([&](const char* p, std::size_t n) {
      std::string_view piece(p, n);
      if (!long_one) {
        // With 4000 bytes held and a piece of 200, room is 96: those complete the head and 104 go
        // on as a piece.
        const std::size_t room = record_cap - held.size();
        if (piece.size() <= room) {
          held.append(piece);
          return;
        }
        held.append(piece.substr(0, room));
        piece.remove_prefix(room);
        long_one = true;
        sink.long_record_begin(held);
      }
      sink.long_record_piece(piece);
    });
    if (!read) return;
    if (long_one) {
      sink.long_record_end();
    } else {
      sink.record(held);
    }
  }
}

}  // namespace commands
