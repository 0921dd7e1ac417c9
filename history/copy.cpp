#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "history/copy.h"
#include "history/resets.h"
#include "store/file_system.h"
#include "store/journal.h"
#include "store/paths.h"

namespace history {

namespace {

// Records are gathered up to this size and appended in one write; a run of
// the file that goes over unchanged and is at least half as long is
// appended as it is, without the copy into the batch.
constexpr std::size_t batch_bytes = 64 * 1024;
// The history is read this much at a time. A plain run goes over in one
// append of up to this size; the file system takes large appends for less
// time a byte than 64 KiB ones.
constexpr std::size_t read_bytes = 256 * 1024;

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

// What a history byte is to the token reader: the spaces of store::is_space
// but CR, which it drops wherever it stands; byte 26 ends the file.
enum Kind : unsigned char { token_byte, space, carriage_return, end_of_text };

constexpr std::array<Kind, 256> kinds = [] {
  std::array<Kind, 256> k{};
  for (int c = 0; c < 256; ++c)
    if (store::is_space(c)) k[static_cast<std::size_t>(c)] = space;
  k['\r'] = carriage_return;
  k[26] = end_of_text;
  return k;
}();

inline Kind kind_of(char c) { return kinds[static_cast<unsigned char>(c)]; }

// Whether one of the eight bytes at `p` is below 33: every byte that is not
// a token byte is, so eight bytes that are not go over in one step.
inline bool has_low_byte(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  return ((x - ones * 33) & ~x & highs) != 0;
}

// Just past the run of token bytes that starts at `p`.
const char* token_run_end(const char* p, const char* end) {
  for (;;) {
    while (end - p >= 8 && !has_low_byte(p)) p += 8;
    if (p == end || kind_of(*p) != token_byte) return p;
    ++p;
  }
}

#if defined(__SSE2__)
// How many entries begin in the 64 bytes at `p`, when every one of them is
// followed by exactly CR LF and none holds a CR or any other byte below 33,
// and the last byte is one of an entry: then the bytes go over as they are.
// Otherwise -1.
int entries_in_plain_block(const char* p) {
  const __m128i top = _mm_set1_epi8(32), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  const auto bits = [](__m128i v) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))); };
  std::uint64_t low = 0, crs = 0, lfs = 0;
  __m128i lf_counts = _mm_setzero_si128();  // per byte position, of the four
  for (int i = 0; i < 4; ++i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i is_lf = _mm_cmpeq_epi8(x, lf);
    low |= bits(_mm_cmpeq_epi8(_mm_min_epu8(x, top), x)) << (16 * i);
    crs |= bits(_mm_cmpeq_epi8(x, cr)) << (16 * i);
    lfs |= bits(is_lf) << (16 * i);
    lf_counts = _mm_sub_epi8(lf_counts, is_lf);
  }
  // Each CR has its LF right after it and each LF its CR right before it,
  // and an entry byte follows each LF.
  const bool plain = low == (crs | lfs) && lfs == (crs << 1) && ((lfs << 1) & low) == 0 && (low >> 63) == 0;
  if (!plain) return -1;
  // The LFs counted without a popcount instruction, which not every
  // processor of the family has.
  const __m128i sums = _mm_sad_epu8(lf_counts, _mm_setzero_si128());
  return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
}
#endif

// The records on their way to the sink, in batches.
class Batches {
 public:
  explicit Batches(RecordSink& out) : out_(out) { batch_.reserve(batch_bytes + batch_bytes / 2); }
  bool add(const char* p, std::size_t n) {
    if (n >= batch_bytes / 2) return flush() && out_.add(std::string_view(p, n));
    batch_.append(p, n);
    return batch_.size() < batch_bytes || flush();
  }
  bool flush() {
    const bool taken = batch_.empty() || out_.add(batch_);
    batch_.clear();
    return taken;
  }

 private:
  RecordSink& out_;
  std::string batch_;
};

}  // namespace

// The records are the history's own bytes wherever an entry is followed by
// exactly CR LF and holds no CR: such a run of the history goes over as it
// is, and only what differs (other whitespace, a CR inside an entry, the
// edges of a read) is written out piece by piece.
bool copy_records(store::Source& history, std::int64_t count, RecordSink& out) {
  if (count <= 0) return true;
  std::unique_ptr<char[]> buffer(new char[read_bytes]);
  Batches batches(out);
  std::int64_t copied = 0;
  bool inside = false;  // in an entry: a token byte continues it, past any CR
  for (;;) {
    const std::size_t len = history.fill(buffer.get(), read_bytes);
    if (len == 0) break;
    const char* p = buffer.get();
    const char* const end = p + len;
    // The run of this read that goes over unchanged, up to `run_end`, just
    // past the last token byte seen.
    const char* run = nullptr;
    const char* run_end = nullptr;
    const auto put_run = [&] { return run == nullptr || batches.add(run, static_cast<std::size_t>(run_end - run)); };
    while (p < end) {
      switch (kind_of(*p)) {
        case token_byte:
          if (!inside) {
            if (copied == count) return put_run() && batches.flush();
            ++copied;
            inside = true;
            const bool line_end_as_is =
                run != nullptr && p - run_end == 2 && run_end[0] == '\r' && run_end[1] == '\n';
            if (!line_end_as_is) {
              if (!put_run() || !batches.add("\r\n", 2)) return false;
              run = p;
            }
          } else if (p != run_end) {
            // A CR inside the entry is dropped, or the entry began in the
            // last read.
            if (!put_run()) return false;
            run = p;
          }
          ++p;
#if defined(__SSE2__)
          // In an entry after one of its bytes: whole blocks of plain entries
          // go over as they are, while the count lasts.
          while (end - p >= 64) {
            const int entries = entries_in_plain_block(p);
            if (entries < 0 || count - copied < entries) break;
            copied += entries;
            p += 64;
          }
#endif
          p = run_end = token_run_end(p, end);
          break;
        case space:
          inside = false;
          ++p;
          break;
        case carriage_return:
          ++p;
          break;
        case end_of_text:
          return put_run() && batches.flush();
      }
    }
    if (!put_run()) return false;
  }
  return batches.flush();
}

namespace {

// Appends the first `count` entries of the history file to the full history,
// in file order, as part of `action`. The copy ends at the end of the file: a
// count that runs ahead of the file (hand-edited, or a history file that
// cannot be read) appends nothing for the entries that are not there. False
// when the full history could not take them all (the action is then rolled
// back).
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
  // A full history that does not open takes no entry: the copy changes nothing.
  out.emplace(action.appender(store::Role::full_history));
  if (!*out) return false;
  struct ToFullHistory : RecordSink {
    explicit ToFullHistory(store::Appender& appender) : appender(appender) {}
    bool add(std::string_view bytes) override { return appender.add(bytes); }
    store::Appender& appender;
  } full_history(*out);
  const bool taken = copy_records(source, count, full_history);
  // A read error half way: the entries appended so far are rolled back.
  // Left open: the reset's marker ends the same append, under one fsync.
  return taken && !file.unreadable();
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
