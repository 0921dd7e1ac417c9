// What a recorded trade costs on the disk: the history and item log appends
// and the save of the main file and the item file, with the fsyncs they take.
// On the disk that holds $TMPDIR (or /tmp).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "store/disk.h"
#include "store/ledger_files.h"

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

void BM_Trade(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
  const std::string root = ::mkdtemp(pattern.data());
  CountingDisk disk;
  const store::Drive drive{root, &disk};
  store::make_directories(drive);
  store::Prices prices{};
  prices[store::slot::buyprice] = 2.5;
  prices[store::slot::sellprice] = 3;
  const store::Item items = "Wood";
  (void)store::dump(prices, items, drive);
  disk.fsyncs = 0;
  for (auto _ : state) {
    prices[store::slot::balance] -= 25;
    prices[store::slot::histcount] += 1;
    prices[store::slot::pendingcount] += 1;
    const std::string entry = store::history_entry("Bought.", 10, items, 2.5, 25, prices[store::slot::balance]);
    store::append_trade(drive, entry, items);
    benchmark::DoNotOptimize(store::dump(prices, items, drive));
  }
  state.counters["fsyncs"] = benchmark::Counter(static_cast<double>(disk.fsyncs), benchmark::Counter::kAvgIterations);
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_Trade)->Unit(benchmark::kMicrosecond);

}  // namespace
