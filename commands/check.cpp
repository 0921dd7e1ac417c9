#include "commands/check.h"

#include <map>
#include <set>

#include "commands/json.h"
#include "commands/readable.h"
#include "store/before_action_disk.h"
#include "store/history_entry.h"
#include "store/journal.h"
#include "store/number_text.h"
#include "store/paths.h"

namespace commands {

namespace {

using namespace store::slot;

// A record longer than this is no entry (the longest is 113 bytes); only its
// head is kept.
constexpr std::size_t kept_bytes = 256;

// The records of a file as the system reads them (whitespace between them, CR
// ignored, byte 26 the end), each with the line it starts on. Also tells
// whether every line break is CR LF.
template <class Each>
void scan_records(store::Source& source, Each&& each, bool& bare_line_feed) {
  // The buffer is refilled in the loop while the record and the flags live outside it, so a record
  // or a CR LF pair split between two reads is still seen whole.
  char buf[1 << 16];
  std::string record;
  bool in_record = false, too_long = false, after_cr = false;
  long long line = 1, record_line = 1;
  // Does nothing when no record is open, so a run of spaces or empty lines yields no empty
  // records.
  auto finish = [&] {
    if (in_record) each(record, record_line, too_long);
    in_record = too_long = false;
    record.clear();
  };
  for (;;) {
    // Zero ends the scan for a failed read too, which is why the callers ask the source about
    // failure afterwards.
    const std::size_t n = source.fill(buf, sizeof buf);
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(buf[i]);
      if (c == 26) return finish();
      // Tests the flag left by the previous byte, so it has to stand before the line that updates
      // it.
      if (c == '\n' && !after_cr) bare_line_feed = true;
      after_cr = c == '\r';
      // A CR does not end a record: "1", CR, "2" reads as the single record "12".
      if (c == '\r') continue;
      if (store::is_space(c)) {
        finish();
        if (c == '\n') ++line;
        continue;
      }
      if (!in_record) record_line = line;
      in_record = true;
      // Keeps memory bounded for any input: of a record of 300 bytes, 256 are stored and the flag
      // tells the caller that the text is not complete.
      if (record.size() < kept_bytes) {
        record += static_cast<char>(c);
      } else {
        too_long = true;
      }
    }
  }
  // The last record may end with the file instead of with whitespace.
  finish();
}

class Checker {
 public:
  explicit Checker(const store::Drive& drive) : drive_(drive) {}

  std::vector<Problem> run() {
    const std::string main_file = host(store::path::main_file);
    unfinished_action();
    leftover_temporaries(host(store::path::data_dir));
    leftover_temporaries(host(store::path::item_log_dir));
    // With none of the four files there, a single message replaces the remarks each later pass
    // would make about its own missing file.
    const bool any = present(*drive_.disk, main_file) || present(*drive_.disk, host(store::path::item_file)) ||
                     present(*drive_.disk, host(store::path::history_file)) ||
                     present(*drive_.disk, host(store::path::full_history_file));
    if (!any) {
      add(host(store::path::data_dir), 0, "holds no ledger yet");
      return problems_;
    }
    (void)readable(host(store::path::item_file));
    const bool table = main_table(main_file);
    // Has to run before the item logs, which are compared with the entries collected here, and
    // before the counts.
    history_file();
    full_history_file();
    item_logs();
    if (table) counts();
    return problems_;
  }

 private:
  std::string host(std::string_view path) const { return store::resolve(drive_, path); }
  void add(const std::string& file, long long line, std::string what) {
    problems_.push_back({file, line, std::move(what)});
  }

  // False, with the problem noted, for a file that is there but cannot be read.
  bool readable(const std::string& file) {
    const std::string why = unreadable_because(*drive_.disk, file);
    if (why.empty()) return true;
    add(file, 0, "cannot be read: " + why);
    return false;
  }

  void unfinished_action() {
    // The cast gives null for any other kind of disk, and then there is no statement about an
    // unfinished action.
    const auto* view = dynamic_cast<const store::BeforeActionDisk*>(drive_.disk);
    if (view != nullptr && view->unfinished())
      add(host(store::path::journal_file), 0, "an action was cut short; the next start undoes it");
  }

  void leftover_temporaries(const std::string& dir) {
    std::vector<std::string> names;
    if (!drive_.disk->list_dir(dir.c_str(), names)) return;
    for (const std::string& name : names)
      if (name.size() > 1 && name[0] == '.' && name.find(store::temporary_infix) != std::string::npos)
        add(dir + "/" + name, 0, "a temporary file left over by a save that did not end");
  }

  bool main_table(const std::string& file) {
    if (!readable(file)) return false;
    store::FileSource source(*drive_.disk, file);
    if (!source.opened()) {
      add(file, 0, "missing: the next start begins with a table of zeros");
      return false;
    }
    std::size_t count = 0;
    bool bare_lf = false, good = true;
    // After the first bad record no further slot is filled and no further bad record is reported,
    // but counting goes on, so the total named below is right. If the third record is bad, slots 0
    // and 1 hold their values and the rest stay zero.
    scan_records(source, [&](const std::string& text, long long line, bool too_long) {
      const auto value = too_long ? std::nullopt : store::number_value(text);
      if (!value) {
        if (good) add(file, line, "not a number: the load keeps this slot and all after it as they were");
        good = false;
      } else if (count < prices_.size()) {
        if (good) prices_[count] = *value;
      }
      ++count;
    }, bare_lf);
    // Comes before the count, since the number of values from a broken-off read would say nothing
    // about the file.
    if (source.read_failed()) {
      add(file, 0, "cannot be read: a read failed");
      return false;
    }
    if (bare_lf) add(file, 0, "a line ends in LF alone, not CR LF");
    if (count != store::table_size)
      add(file, 0, "holds " + std::to_string(count) + " values, not " + std::to_string(store::table_size));
    // A table with extra values still passes, with its problem noted: the slots themselves were
    // all filled. Otherwise counts() is skipped, as it would compare zeros that were never read.
    return good && count >= store::table_size;
  }

  // The records of a file of entries: each must read as one of `kinds`.
  template <class Each>
  void entries(const std::string& file, bool resets, Each&& each) {
    if (!readable(file)) return;
    store::FileSource source(*drive_.disk, file);
    // A missing file of entries is not a problem in itself.
    if (!source.opened()) return;
    bool bare_lf = false;
    scan_records(source, [&](const std::string& text, long long line, bool too_long) {
      const store::RecordFields f = too_long ? store::RecordFields{} : store::read_record(text);
      const bool entry = f.kind == store::RecordKind::bought || f.kind == store::RecordKind::sold;
      if (!entry && !(resets && f.kind == store::RecordKind::reset)) {
        add(file, line, resets ? "neither a history entry nor the reset marker" : "not a history entry");
        // Rejected records never reach the callback, so they are neither counted as history
        // entries nor looked for in an item log.
        return;
      }
      each(text, f, line);
    }, bare_lf);
    if (source.read_failed()) add(file, 0, "cannot be read: a read failed");
  }

  void history_file() {
    const std::string file = host(store::path::history_file);
    entries(file, false, [&](const std::string& text, const store::RecordFields& f, long long line) {
      ++history_entries_;
      // Copied, because the scan reuses the record's text for the next one. Each entry overwrites
      // this, so the last one's balance remains for counts().
      last_balance_ = std::string(f.balance);
      last_line_ = line;
      wanted_[store::Item(f.item)].insert(text);
    });
  }

  void full_history_file() {
    // Only the form of the records is checked here, so the callback has nothing to do.
    entries(host(store::path::full_history_file), true, [](const std::string&, const store::RecordFields&, long long) {});
  }

  void item_logs() {
    const std::string dir = host(store::path::item_log_dir);
    std::vector<std::string> names;
    if (!drive_.disk->list_dir(dir.c_str(), names)) {
      // No folder yet is no log yet; one that cannot be listed says nothing.
      const std::string why = unlistable_because(*drive_.disk, dir);
      // Returning here matters: going on with an empty list would report every history entry as
      // absent from its log. When the folder merely does not exist, that is what the loop below
      // does report.
      if (!why.empty()) return add(dir, 0, "cannot be listed: " + why);
    }
    for (const std::string& name : names) {
      if (!std::string_view(name).ends_with(store::path::item_log_extension)) continue;
      entries(dir + "/" + name, false, [&](const std::string& text, const store::RecordFields&, long long) {
        seen_[name].insert(text);
      });
    }
    // Each entry of the history was appended to its item's log as well.
    for (const auto& [item, texts] : wanted_) {
      const std::string log = host(store::item_log_path(item));
      // The listing gives bare names, so the resolved path is cut after its last slash to match
      // the keys of seen_.
      const std::string log_name = log.substr(log.rfind('/') + 1);
      const auto it = seen_.find(log_name);
      for (const std::string& text : texts)
        if (it == seen_.end() || it->second.count(text) == 0)
          add(host(store::path::history_file), 0, "the entry " + text + " is not in its item log " + log);
    }
  }

  void counts() {
    const std::string main_file = host(store::path::main_file);
    // The sign test comes first, so -1 and NaN fail there; 2.5 is cut to 2, differs from itself
    // and fails as well, while 3 passes.
    auto whole = [](double v) { return v >= 0 && v == static_cast<double>(static_cast<long long>(v)); };
    const double hist = prices_[histcount], pending = prices_[pendingcount], full = prices_[fullcount];
    if (!whole(hist) || hist != static_cast<double>(history_entries_))
      add(main_file, histcount + 1,
          "histcount is " + store::format_number(hist).str() + " but the history holds " +
              std::to_string(history_entries_) + " entries");
    if (!whole(pending) || pending < hist)
      add(main_file, pendingcount + 1,
          "pendingcount " + store::format_number(pending).str() +
              " is not a count the actions leave beside histcount (a whole number, at least histcount)");
    if (!whole(full)) add(main_file, fullcount + 1, "fullcount " + store::format_number(full).str() + " is not a whole number");
    if (prices_[copiedflag] != 0)
      add(main_file, copiedflag + 1, "copiedflag is " + store::format_number(prices_[copiedflag]).str() +
                                         ", but no copy is under way");
    // Compares texts, not doubles: the history holds the balance as formatted text, so the table's
    // value is put through the same formatting first. An empty history has no last balance to
    // compare.
    if (history_entries_ > 0 && store::format_number(prices_[balance]).view() != last_balance_)
      add(main_file, balance + 1,
          "the balance is " + store::format_number(prices_[balance]).str() + " but the last history entry (line " +
              std::to_string(last_line_) + ") leaves " + last_balance_);
  }

  // A reference, so the drive must outlive the checker; check_ledger() uses it up within one
  // expression.
  const store::Drive& drive_;
  std::vector<Problem> problems_;
  store::Prices prices_{};
  long long history_entries_ = 0, last_line_ = 0;
  std::string last_balance_;
  std::map<store::Item, std::multiset<std::string>> wanted_;
  std::map<std::string, std::set<std::string>> seen_;
};

}  // namespace

std::vector<Problem> check_ledger(const store::Drive& drive) { return Checker(drive).run(); }

// JSON gives one object to a line, so a reader can take the problems one by one; text gives file,
// line and problem parted by colons.
void write_problems(const std::vector<Problem>& problems, Format format, Output& out) {
  for (const Problem& p : problems) {
    if (format == Format::json) {
      out.put("{\"file\":");
      json_string(out, p.file);
      out.put(",\"line\":");
      out.put(store::format_count(p.line));
      out.put(",\"problem\":");
      json_string(out, p.what);
      out.put("}\n");
    } else {
      out.put_cp437(p.file);
      out.put(':');
      out.put(store::format_count(p.line));
      out.put(": ");
      out.put_cp437(p.what);
      out.put('\n');
    }
  }
}

}  // namespace commands
