#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "history/copy.h"
#include "history/resets.h"
#include "store/file_system.h"
#include "store/journal.h"
#include "store/paths.h"

namespace history {

namespace {

// Records are gathered up to this size and appended in one write.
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
// in file order, as part of `action`. Each entry goes over in pieces, straight
// into batches of at most `batch_bytes`, so neither a long history nor one
// long entry is ever held whole. The copy ends at the end of the file: a count
// that runs ahead of the file (hand-edited, or a history file that cannot be
// read) appends nothing for the entries that are not there. False when the
// full history could not take them all (the action is then rolled back).
bool append_entries(const store::Drive& drive, store::Action& action, std::int64_t count,
                    std::optional<store::Appender>& out) {
  const std::string host = store::resolve(drive, store::path::history_file);
  store::FileSource file(*drive.disk, host);
  // A history that is there but cannot be read is kept: the reset would
  // remove entries that were never copied.
  if (file.unreadable()) return false;
  struct stat st;
  if (!file.opened() || drive.disk->stat(host.c_str(), &st) != 0) return true;
  AsItWas source(file, static_cast<std::size_t>(st.st_size));
  store::TokenReader history(&source);
  // A full history that does not open takes no entry: the copy changes nothing.
  out.emplace(action.appender(store::Role::full_history));
  if (!*out) return false;
  std::string batch;
  batch.reserve(batch_bytes + 4096);
  bool ok = true;
  for (std::int64_t i = 0; ok && i < count; ++i) {
    std::string_view record_start = "\r\n";
    const bool read = history.read_token_into([&](const char* piece, std::size_t n) {
      if (!ok) return;  // the action is rolled back; the rest is only read
      batch += record_start;
      record_start = {};
      batch.append(piece, n);
      if (batch.size() >= batch_bytes) {
        ok = ok && out->add(batch);
        batch.clear();
      }
    });
    if (!read) break;
  }
  // A read error half way: the entries appended so far are rolled back.
  if (file.unreadable()) return false;
  // Left open: the reset's marker ends the same append, under one fsync.
  return ok && out->add(batch);
}

}  // namespace

void copy(store::Prices& prices, store::Item& items, session::Session& session) {
  using namespace store::slot;
  // The entries and the reset that ends the copy are one action. When the
  // full history did not take the entries (a full disk, a write-protected
  // drive), or the action cannot begin at all, nothing changes: the entries
  // stay where they are, so a later copy can bring them over.
  store::Action action(session.drive, session.last_load);
  action.appends(store::Role::full_history);
  resets_history(action);
  std::optional<store::Appender> entries;
  if (!action.includes(store::Role::full_history) || !action.begin() ||
      !append_entries(session.drive, action, store::count_of(prices[histcount]), entries))
    return;
  prices[copiedflag] = 1;
  prices[fullcount] = prices[fullcount] + prices[pendingcount];
  prices[pendingcount] = 0;
  // The view stays on the screen until the reset's report replaces it.
  histdump(prices, items, session, action, true, entries ? &*entries : nullptr);
}

}  // namespace history
