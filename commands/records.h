// The records of a ledger file, read as the system reads them (tokens between
// whitespace, CR ignored, byte 26 ends the file), in constant memory: a
// record longer than `record_cap` bytes is handed on in pieces.
#pragma once

#include <cstddef>
#include <string_view>

#include "store/tokens.h"

namespace commands {

// Far above the longest entry the system writes (113 bytes).
constexpr std::size_t record_cap = 4096;

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // A record of at most record_cap bytes.
  virtual void record(std::string_view text) = 0;
  // A longer one: its first record_cap bytes, then the rest in pieces, then
  // its end.
  virtual void long_record_begin(std::string_view head) = 0;
  virtual void long_record_piece(std::string_view piece) = 0;
  virtual void long_record_end() = 0;
};

// Every record up to the end of the input.
void read_records(store::TokenReader& tokens, RecordSink& sink);

}  // namespace commands
