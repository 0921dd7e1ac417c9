// An export read while the program copies a long history onto a slow disk:
// every output is one state of the ledger, before the copy or after it, never
// its entries without the marker that closes it, never a record cut short.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "commands/export.h"
#include "commands/steady.h"
#include "store/history_entry.h"
#include "store/paths.h"
#include "support/headless_session.h"

namespace commands_test {
namespace {

using testing_support::write_file;

// Every write and read takes at most 1000 bytes and a little time, so an
// append of many entries stands half-done on the disk for a while, and an
// export reads on while the copy begins and ends. A disk that paces its
// writer waits, every 25 writes, until one more export has begun (at most
// two seconds), so exports meet the copy half-done however busy the machine.
class SlowDisk : public store::Disk {
 public:
  explicit SlowDisk(const std::atomic<int>* exports_begun = nullptr) : exports_begun_(exports_begun) {}
  ssize_t write(int fd, const void* buf, std::size_t n) override {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    if (exports_begun_ != nullptr && ++writes_ % 25 == 0) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (exports_begun_->load() <= last_seen_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      last_seen_ = exports_begun_->load();
    }
    return Disk::write(fd, buf, n < 1000 ? n : 1000);
  }
  ssize_t read(int fd, void* buf, std::size_t n) override {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    return Disk::read(fd, buf, n < 1000 ? n : 1000);
  }

 private:
  const std::atomic<int>* exports_begun_;
  int writes_ = 0, last_seen_ = 0;
};

std::string entry(int i) {
  return store::history_entry(store::entry_kind::bought, 1.5, "Wood", 1413502.5 + i, 1.5 * (1413502.5 + i),
                              -1413502.5 - i);
}

TEST(CommittedState, AnExportDuringACopyOnASlowDiskIsBeforeOrAfterIt) {
  testing_support::HeadlessRun run;
  std::atomic<int> exports_begun{0};
  SlowDisk slow(&exports_begun);
  run.drive().disk = &slow;
  constexpr int base = 2000, copied = 3000;
  std::string full, history;
  for (int i = 0; i < base; ++i) store::add_full_history_record(full, entry(i));
  store::add_full_history_record(full, store::reset_marker);
  for (int i = 0; i < copied; ++i) history += entry(base + i) + "\r\n";
  run.write_main({2.5, 3, -1, copied, 0, base + 1, copied});
  run.write_items("Wood");
  write_file(run.files().full_history, full);
  write_file(run.files().history, history);

  // The export as `export full --csv` makes it, from one steady opening.
  SlowDisk slow_reads;
  const store::Drive reader{run.root(), &slow_reads};
  auto export_full = [&] {
    commands::SteadyFile file(reader, store::resolve(reader, store::path::full_history_file));
    store::TokenReader records(file.source().opened() ? &file.source() : nullptr);
    commands::Output out;
    commands::export_records(records, commands::Format::csv, out);
    out.flush();
    return out.held();
  };
  const std::string before = export_full();
  std::atomic<bool> copying{true};
  std::vector<std::string> seen;
  std::thread exports([&] {
    while (copying) {
      ++exports_begun;
      seen.push_back(export_full());
    }
  });
  run.keys().keys("3c x");
  EXPECT_EQ(run.run(), 0);
  copying = false;
  exports.join();
  const std::string after = export_full();
  ASSERT_NE(after, before) << "the copy did not happen";
  ASSERT_FALSE(seen.empty());
  int between = 0;
  for (const std::string& out : seen)
    if (out != before && out != after) {
      ++between;
      ADD_FAILURE() << "an export of " << std::count(out.begin(), out.end(), '\n') << " lines, between "
                    << std::count(before.begin(), before.end(), '\n') << " and "
                    << std::count(after.begin(), after.end(), '\n') << "; it ends "
                    << out.substr(out.size() > 120 ? out.size() - 120 : 0);
    }
  EXPECT_EQ(between, 0) << "of " << seen.size() << " exports";
}

}  // namespace
}  // namespace commands_test
