#include <cstddef>
#include <cstdint>
#include <string>

#include "history/branches.h"
#include "history/history.h"
#include "store/file_system.h"
#include "store/ledger_files.h"

namespace history {

namespace {

// Whole records are gathered up to this size and appended in one write.
constexpr std::size_t batch_bytes = 64 * 1024;

// Appends the first `count` entries of the history file to the full history,
// in file order. The copy ends at the end of the file: a count that runs
// ahead of the file (hand-edited, or a history file that cannot be read)
// appends nothing for the entries that are not there.
void append_entries(const store::Drive& drive, std::int64_t count) {
  store::FileReader history(drive, store::path::history_file);
  std::string entry, batch;
  for (std::int64_t i = 0; i < count; ++i) {
    // Read whole, whatever its length.
    if (!history.tokens().read_token(entry)) break;
    store::add_full_history_record(batch, entry);
    if (batch.size() >= batch_bytes) {
      // A write the disk cannot take ends the writing of the file.
      if (!store::append_full_history_records(drive, batch)) return;
      batch.clear();
    }
  }
  if (!batch.empty()) (void)store::append_full_history_records(drive, batch);  // failures are silent by design
}

}  // namespace

void copy(store::Prices& prices, store::Item& items, cycle::Session& session) {
  using namespace store::slot;
  append_entries(session.drive, count_of(prices[histcount]));
  prices[copiedflag] = 1;
  prices[fullcount] = prices[fullcount] + prices[pendingcount];
  prices[pendingcount] = 0;
  // The view stays on the screen until the reset's report replaces it.
  histdump(prices, items, session);
}

}  // namespace history
