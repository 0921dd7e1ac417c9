// What a recorded trade costs on the disk: the history and item log appends
// and the save of the main file and the item file, with the fsyncs they take,
// with the journal that makes them one action and without it, and beside
// SQLite doing the same three changes in one transaction (when the library
// is there). The copy of a long history beside `cat >>` and an fsync. On the
// disk that holds $TMPDIR (or /tmp).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef QUORVANE_HAVE_SQLITE
#include <sqlite3.h>
#endif

#include "console/console.h"
#include "console/headless_console.h"
#include "cycle/menu.h"
#include "cycle/typed_input.h"

#include "store/disk.h"
#include "store/history_entry.h"
#include "store/ledger_files.h"
#include "store/paths.h"
#include "store/trade_record.h"
#include "support/unjournaled_save.h"

namespace {

// The operating system's disk, counting fsyncs.
class CountingDisk : public store::Disk {
 public:
  int fsync(int fd) override {
    ++fsyncs;
    return Disk::fsync(fd);
  }
  long fsyncs = 0;
};

// A drive C: in a fresh temporary folder with the item Wood, on a disk that
// counts its fsyncs.
class TradeLedger {
 public:
  TradeLedger() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    drive_ = store::Drive{root_, &disk_};
    store::make_directories(drive_);
    prices_[store::slot::buyprice] = 2.5;
    prices_[store::slot::sellprice] = 3;
    (void)testing_support::unjournaled_dump(prices_, items_, drive_);
    disk_.fsyncs = 0;
  }
  ~TradeLedger() { std::filesystem::remove_all(root_); }

  // The table after one more purchase of 10 at 2.5, and its entry.
  std::string next_trade() {
    prices_[store::slot::balance] -= 25;
    prices_[store::slot::histcount] += 1;
    prices_[store::slot::pendingcount] += 1;
    return store::history_entry("Bought.", 10, items_, 2.5, 25, prices_[store::slot::balance]);
  }
  const store::Drive& drive() const { return drive_; }
  const store::Prices& prices() const { return prices_; }
  const store::Item& items() const { return items_; }
  long fsyncs() const { return disk_.fsyncs; }

 private:
  std::string root_;
  CountingDisk disk_;
  store::Drive drive_;
  store::Prices prices_{};
  store::Item items_ = "Wood";
};

void report(benchmark::State& state, const TradeLedger& ledger) {
  state.counters["fsyncs"] = benchmark::Counter(static_cast<double>(ledger.fsyncs()), benchmark::Counter::kAvgIterations);
}

// The trade as one action: the journal, the two appends, the save, the commit.
void BM_Trade(benchmark::State& state) {
  TradeLedger ledger;
  for (auto _ : state) store::record_trade(ledger.drive(), {}, ledger.next_trade(), ledger.prices(), ledger.items());
  report(state, ledger);
}
BENCHMARK(BM_Trade)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The same files written one after the other without a journal, as a trade
// was recorded before every action became all or nothing.
void BM_TradeWithoutJournal(benchmark::State& state) {
  TradeLedger ledger;
  for (auto _ : state) {
    const std::string line = ledger.next_trade() + "\r\n";
    const store::Drive& drive = ledger.drive();
    (void)testing_support::unjournaled_append(drive, store::resolve(drive, store::path::history_file), line);
    (void)testing_support::unjournaled_append(drive, store::resolve(drive, store::item_log_path(ledger.items())), line);
    benchmark::DoNotOptimize(testing_support::unjournaled_dump(ledger.prices(), ledger.items(), ledger.drive()));
  }
  report(state, ledger);
}
BENCHMARK(BM_TradeWithoutJournal)->Unit(benchmark::kMicrosecond)->Iterations(200);

#ifdef QUORVANE_HAVE_SQLITE
// The same three changes in one SQLite transaction: the entry into a history
// table and into the item's log table, and the value table's text into its
// one row; synchronous=FULL, under the rollback journal (`DELETE`) or WAL.
void sqlite_trade(benchmark::State& state, const char* journal_mode) {
  TradeLedger ledger;  // only for its folder and its entries
  const std::string file = ledger.drive().root + "/ledger.db";
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    state.SkipWithError("cannot open the database");
    return;
  }
  const std::string setup = std::string("PRAGMA journal_mode=") + journal_mode +
                            "; PRAGMA synchronous=FULL;"
                            "CREATE TABLE history(entry TEXT); CREATE TABLE log(item TEXT, entry TEXT);"
                            "CREATE TABLE main(id INTEGER PRIMARY KEY, text BLOB); INSERT INTO main VALUES(1, '');";
  sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt *history = nullptr, *log = nullptr, *table = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO history VALUES(?)", -1, &history, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO log VALUES('Wood', ?)", -1, &log, nullptr);
  sqlite3_prepare_v2(db, "UPDATE main SET text = ? WHERE id = 1", -1, &table, nullptr);
  for (auto _ : state) {
    const std::string line = ledger.next_trade() + "\r\n";
    const std::string text = store::main_file_text(ledger.prices());
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (sqlite3_stmt* st : {history, log}) {
      sqlite3_bind_text(st, 1, line.data(), static_cast<int>(line.size()), SQLITE_STATIC);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_bind_blob(table, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    sqlite3_step(table);
    sqlite3_reset(table);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("commit failed");
  }
  for (sqlite3_stmt* st : {history, log, table}) sqlite3_finalize(st);
  sqlite3_close(db);
}

void BM_TradeSQLiteRollbackJournalFull(benchmark::State& state) { sqlite_trade(state, "DELETE"); }
BENCHMARK(BM_TradeSQLiteRollbackJournalFull)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_TradeSQLiteWalFull(benchmark::State& state) { sqlite_trade(state, "WAL"); }
BENCHMARK(BM_TradeSQLiteWalFull)->Unit(benchmark::kMicrosecond)->Iterations(200);
#endif

// A history of `entries` entries ready to be copied, in `ledger`'s drive.
constexpr long long copied_entries = 100000;
void long_history(const TradeLedger& ledger, store::Prices& prices) {
  const std::string data = ledger.drive().root + "/vindar/ostrel/";
  std::ofstream out(data + "history.txt", std::ios::binary | std::ios::trunc);
  const std::string entry = store::history_entry("Bought.", 10, "Wood", 2.5, 25, -25) + "\r\n";
  for (long long i = 0; i < copied_entries; ++i) out << entry;
  out.close();
  std::filesystem::remove(data + "fullhist.txt");
  // On the disk before the timing starts, as a history written trade by
  // trade is: neither the copy's first fsync nor cat's pays for the setup.
  for (const std::string& name : {data + "history.txt", data}) {
    const int fd = ::open(name.c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
  }
  prices = ledger.prices();
  prices[store::slot::histcount] = static_cast<double>(copied_entries);
  prices[store::slot::pendingcount] = static_cast<double>(copied_entries);
  // On the disk that does not count: the ready ledger is not the copy's.
  (void)testing_support::unjournaled_dump(prices, "Wood", store::Drive{ledger.drive().root});
}

// The copy to full history of 100,000 entries with its reset, as the
// history view's "c" runs it.
void BM_CopyOfALongHistory(benchmark::State& state) {
  TradeLedger ledger;
  for (auto _ : state) {
    state.PauseTiming();
    store::Prices prices;
    long_history(ledger, prices);
    console::HeadlessBackend keys;
    console::Console con(keys);
    cycle::TypedSource typed_source(con);
    store::TokenReader typed(&typed_source, store::TokenReader::Mode::typed);
    session::Session session{con, ledger.drive(), typed};
    keys.keys("3c ");
    store::Item items;
    state.ResumeTiming();
    cycle::menu(prices, items, session);
  }
  report(state, ledger);
}
BENCHMARK(BM_CopyOfALongHistory)->Unit(benchmark::kMillisecond)->Iterations(20);

// The processor time, user and system, of the child processes that have
// ended, in milliseconds.
double children_cpu_ms() {
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The same bytes by `cat history >> fullhist`, then an fsync of the full
// history. The CPU column holds only this process's time: cat's own, with
// the shell's that starts it, is the counter "cat_cpu_ms".
void BM_CatAppendAndFsync(benchmark::State& state) {
  TradeLedger ledger;
  const std::string data = ledger.drive().root + "/vindar/ostrel/";
  const double cpu_before = children_cpu_ms();
  for (auto _ : state) {
    state.PauseTiming();
    store::Prices prices;
    long_history(ledger, prices);
    const std::string command = "cat '" + data + "history.txt' >> '" + data + "fullhist.txt'";
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
    const int fd = ::open((data + "fullhist.txt").c_str(), O_WRONLY);
    ::fsync(fd);
    ::close(fd);
  }
  state.counters["cat_cpu_ms"] = benchmark::Counter(children_cpu_ms() - cpu_before, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CatAppendAndFsync)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
