#include <sys/stat.h>

#include <algorithm>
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

// The bytes a file held when the copy began, and no more: even a full-history
// file that is the history file under another name (a link) cannot feed the
// copy its own records.
class AsItWas : public store::Source {
 public:
  AsItWas(store::Source& file, std::size_t size) : file_(file), left_(size) {}
  std::size_t fill(char* buf, std::size_t cap) override {
    const std::size_t n = file_.fill(buf, std::min(cap, left_));
    left_ -= n;
    return n;
  }

 private:
  store::Source& file_;
  std::size_t left_;
};

// Appends the first `count` entries of the history file to the full history,
// in file order. The copy ends at the end of the file: a count that runs
// ahead of the file (hand-edited, or a history file that cannot be read)
// appends nothing for the entries that are not there. False when the full
// history could not take them all.
bool append_entries(const store::Drive& drive, std::int64_t count) {
  const std::string host = store::resolve(drive, store::path::history_file);
  store::FileSource file(*drive.disk, host);
  // A history that is there but cannot be read is kept: the reset would
  // remove entries that were never copied.
  if (file.unreadable()) return false;
  struct stat st;
  if (!file.opened() || ::stat(host.c_str(), &st) != 0) return true;
  AsItWas source(file, static_cast<std::size_t>(st.st_size));
  store::TokenReader history(&source);
  std::string entry, batch;
  for (std::int64_t i = 0; i < count; ++i) {
    // Read whole, whatever its length.
    if (!history.read_token(entry)) break;
    store::add_full_history_record(batch, entry);
    if (batch.size() >= batch_bytes) {
      // A write the disk cannot take ends the writing of the file.
      if (!store::append_full_history_records(drive, batch)) return false;
      batch.clear();
    }
  }
  if (file.unreadable()) return false;
  return batch.empty() || store::append_full_history_records(drive, batch);
}

}  // namespace

void copy(store::Prices& prices, store::Item& items, session::Session& session) {
  using namespace store::slot;
  // The reset empties the history file: when the full history did not take
  // its entries (a full disk, a write-protected drive), they stay where they
  // are and nothing else changes, so a later copy can bring them over.
  if (!append_entries(session.drive, count_of(prices[histcount]))) return;
  prices[copiedflag] = 1;
  prices[fullcount] = prices[fullcount] + prices[pendingcount];
  prices[pendingcount] = 0;
  // The view stays on the screen until the reset's report replaces it.
  histdump(prices, items, session);
}

}  // namespace history
