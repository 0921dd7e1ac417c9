// What a recorded trade costs on the disk: the history and item log appends
// and the save of the main file and the item file, with the fsyncs they take,
// with the journal that makes them one action and without it. On the disk
// that holds $TMPDIR (or /tmp).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "store/disk.h"
#include "store/ledger_files.h"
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
  for (auto _ : state) store::record_trade(ledger.drive(), ledger.next_trade(), ledger.prices(), ledger.items());
  report(state, ledger);
}
BENCHMARK(BM_Trade)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_TradeWithoutJournal)->Unit(benchmark::kMicrosecond);

}  // namespace
