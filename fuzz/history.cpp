// The history view, the full-history pager and the copy to full history over
// arbitrary history and full-history files and counts, on the headless
// console. The input is a first line with `histcount`, `fullcount` and
// `pendingcount` (missing numbers are 0), the history file's bytes, then (if
// present) the line "--- fullhist.txt ---" and the full-history file's bytes;
// without that line there is no full-history file.
//
// The view and the pager must leave the table and every file as they were and
// show the records where they belong; the copy must append exactly the
// entries the count asks for (as far as the file holds them) and the marker.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/console.h"
#include "console/headless_console.h"
#include "session/session.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/reference_reader.h"
#include "fuzz/memory_drive.h"
#include "history/history.h"
#include "store/history_entry.h"
#include "store/ledger_files.h"

namespace {

constexpr std::string_view full_marker = "\n--- fullhist.txt ---\n";
constexpr std::string_view warning = "History is too big, please press 'c'";
constexpr int page = 23;
constexpr int pager_keys = 4;  // pages shown before the keys run out

struct Files {
  std::string history, full;
  bool full_exists;
  bool operator==(const Files&) const = default;
};

Files files_now() {
  Files f;
  f.history = fuzz::read_file(fuzz::data_file("history.txt"));
  f.full = fuzz::read_file(fuzz::data_file("fullhist.txt"), &f.full_exists);
  return f;
}

std::string row(const console::Screen& s, int y) {
  std::string text;
  for (int x = 1; x <= console::columns; ++x) text.push_back(static_cast<char>(s.at(x, y).ch));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The record a read gives: the next token, or nothing past the end.
std::string record(const std::vector<std::string>& tokens, std::int64_t i) {
  return i < static_cast<std::int64_t>(tokens.size()) ? tokens[static_cast<std::size_t>(i)] : std::string();
}

// Whether every record up to `count` fits on its row after `lead` columns.
bool all_fit(const std::vector<std::string>& tokens, std::int64_t count, std::size_t lead = 0) {
  for (std::int64_t i = 0; i < count && i < static_cast<std::int64_t>(tokens.size()); ++i)
    if (lead + tokens[static_cast<std::size_t>(i)].size() >= console::columns) return false;
  return true;
}

// A counter as the number of records it asks for: the fraction dropped, held
// at the ends of the 64-bit range.
std::int64_t as_count(double value) {
  const double top = std::ldexp(1.0, 63);
  if (std::isnan(value)) return 0;
  return value >= top ? INT64_MAX : value <= -top ? INT64_MIN : static_cast<std::int64_t>(std::trunc(value));
}

struct Run {
  console::HeadlessBackend keys;
  console::Console con{keys};
  fuzz::PieceSource no_typing{std::string_view{}, fuzz::Cut::whole};
  store::TokenReader typed{&no_typing, store::TokenReader::Mode::typed};
  session::Session session{con, fuzz::memory_drive, typed};

  // Runs the history view on `prices` with `script` as the keys; true when it
  // returned, false when the keys ran out first.
  bool list(store::Prices& prices, std::string_view script) {
    keys.record(true);
    keys.keys(script);
    store::Item items = "Wood";
    try {
      history::list(prices, items, session);
      return true;
    } catch (const console::ProgramEnd&) {
      return false;
    }
  }
};

void check_view(const store::Prices& prices, const std::vector<std::string>& entries) {
  store::Prices table = prices;
  Run run;
  FUZZ_CHECK(run.list(table, "x"), "the view did not return on \"x\"");
  FUZZ_CHECK(table == prices, "the view changed the table");

  const bool too_big = prices[store::slot::histcount] >= 19;
  const std::int64_t listed = too_big ? 18 : std::max<std::int64_t>(0, as_count(prices[store::slot::histcount]));
  const std::size_t lead = too_big ? warning.size() : 0;
  if (!all_fit(entries, listed, lead)) return;  // long entries wrap; where rows fall is then not checked
  const console::Screen& s = run.keys.waits().at(0);
  for (std::int64_t i = 0; i < listed; ++i) {
    const std::string want = (i == 0 && too_big ? std::string(warning) : std::string()) + record(entries, i);
    FUZZ_CHECK(row(s, static_cast<int>(2 + i)) == want, "view row %d: \"%s\"", static_cast<int>(2 + i),
               row(s, static_cast<int>(2 + i)).c_str());
  }
  const int below = static_cast<int>(2 + listed);
  FUZZ_CHECK(row(s, below).empty(), "view row %d is not empty", below);
  FUZZ_CHECK(row(s, below + 1) == "Press 3 to view 'C:\\vindar\\ostrel\\fullhist.txt'", "first prompt");
  FUZZ_CHECK(row(s, below + 3) == "Press x to return to the Menu", "last prompt on row %d", below + 3);
}

void check_pager(const store::Prices& prices, const std::vector<std::string>& records) {
  store::Prices table = prices;
  Run run;
  const bool returned = run.list(table, std::string("3") + std::string(pager_keys, ' '));
  FUZZ_CHECK(table == prices, "the pager changed the table");

  const std::int64_t count = as_count(prices[store::slot::fullcount]);
  const std::int64_t pages = std::max<std::int64_t>(0, count) / page;
  // The view's wait, one per page, and the closing prompt's.
  FUZZ_CHECK(returned == (pages < pager_keys), "the pager %s with %lld pages", returned ? "returned" : "ran on",
             static_cast<long long>(pages));
  if (!all_fit(records, std::min<std::int64_t>(count, pager_keys * page))) return;
  const auto& waits = run.keys.waits();
  for (std::int64_t p = 1; p <= std::min<std::int64_t>(pages, pager_keys); ++p) {
    const console::Screen& s = waits.at(static_cast<std::size_t>(p));
    for (int r = 0; r < page; ++r) {
      const std::string want = record(records, (p - 1) * page + r);
      FUZZ_CHECK(row(s, r + 1) == want, "page %lld row %d: \"%s\"", static_cast<long long>(p), r + 1,
                 row(s, r + 1).c_str());
    }
    FUZZ_CHECK(row(s, 24).empty(), "page %lld: row 24 is not empty", static_cast<long long>(p));
    const std::string prompt = "Press any key to view the next " + std::to_string(count - p * page) + " items";
    FUZZ_CHECK(row(s, 25) == prompt, "page %lld prompt: \"%s\"", static_cast<long long>(p), row(s, 25).c_str());
  }
  if (returned) {
    const console::Screen& s = waits.back();
    const int at = s.cursor.y;
    FUZZ_CHECK(row(s, at) == "Press any key to return to the main menu", "closing prompt: \"%s\"", row(s, at).c_str());
  }
}

void check_copy(const store::Prices& prices, const std::vector<std::string>& entries, const Files& before) {
  store::Prices table = prices;
  Run run;
  FUZZ_CHECK(run.list(table, "c "), "the copy did not return after its report");

  using namespace store::slot;
  store::Prices want = prices;
  want[fullcount] = prices[fullcount] + prices[pendingcount] + 1;
  want[pendingcount] = 0;
  want[balance] = 0;
  want[histcount] = 0;
  want[copiedflag] = 0;
  FUZZ_CHECK(table == want, "the copy's counters are off");

  std::string appended;
  const std::int64_t count = std::max<std::int64_t>(0, as_count(prices[histcount]));
  for (std::int64_t i = 0; i < count && i < static_cast<std::int64_t>(entries.size()); ++i)
    appended += "\r\n" + entries[static_cast<std::size_t>(i)];
  appended += "\r\n";
  appended += store::reset_marker;
  const Files after = files_now();
  FUZZ_CHECK(after.history.empty(), "the history file holds %zu bytes after the copy", after.history.size());
  FUZZ_CHECK(after.full_exists && after.full == before.full + appended,
             "the full history grew by %zu bytes, expected %zu", after.full.size() - before.full.size(), appended.size());
  FUZZ_CHECK(fuzz::read_file(fuzz::data_file("main.txt")) == store::main_file_text(table), "the copy's save");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::make_memory_drive();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzz::as_text(data, size);
  const std::size_t line_end = rest.find('\n');
  const std::string_view header = rest.substr(0, line_end);
  rest = line_end == std::string_view::npos ? std::string_view{} : rest.substr(line_end + 1);
  bool has_full = false;
  const std::string_view history_bytes = fuzz::split_at(rest, full_marker, has_full);
  const std::string_view full_bytes = rest;

  store::Prices prices{};
  fuzz::ReferenceReader counts(header);
  for (std::size_t slot : {store::slot::histcount, store::slot::fullcount, store::slot::pendingcount})
    if (counts.read_number(prices[slot]) != fuzz::Outcome::ok) break;

  for (const char* name : {"history.txt", "fullhist.txt", "main.txt", "items.txt"}) fuzz::remove_file(fuzz::data_file(name));
  fuzz::write_file(fuzz::data_file("history.txt"), history_bytes);
  if (has_full) fuzz::write_file(fuzz::data_file("fullhist.txt"), full_bytes);
  const Files before = files_now();

  const std::vector<std::string> entries = fuzz::split_tokens(history_bytes);
  check_view(prices, entries);
  FUZZ_CHECK(files_now() == before, "the view changed a file");
  check_pager(prices, fuzz::split_tokens(full_bytes));
  FUZZ_CHECK(files_now() == before, "the pager changed a file");
  check_copy(prices, entries, before);
  return 0;
}
