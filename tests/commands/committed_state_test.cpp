// An export read while the program copies a long history onto a slow disk:
// every output is one state of the ledger, before the copy or after it, never
// its entries without the marker that closes it, never a record cut short.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "commands/export.h"
#include "commands/steady.h"
#include "support/headless_session.h"

namespace commands_test {
namespace {

using testing_support::write_file;

// Every write and read takes at most 1000 bytes and a little time, so an
// append of many entries stands half-done on the disk for a while, and an
// export reads on while the copy begins and ends.
class SlowDisk : public store::Disk {
 public:
  ssize_t write(int fd, const void* buf, std::size_t n) override {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    return Disk::write(fd, buf, n < 1000 ? n : 1000);
  }
  ssize_t read(int fd, void* buf, std::size_t n) override {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    return Disk::read(fd, buf, n < 1000 ? n : 1000);
  }
};

std::string entry(int i) {
  return store::history_entry(store::entry_kind::bought, 1.5, "Wood", 1413502.5 + i, 1.5 * (1413502.5 + i),
                              -1413502.5 - i);
}

TEST(CommittedState, AnExportDuringACopyOnASlowDiskIsBeforeOrAfterIt) {
  testing_support::HeadlessRun run;
  SlowDisk slow;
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
    return out.held();
  };
  const std::string before = export_full();
  std::atomic<bool> copying{true};
  std::vector<std::string> seen;
  std::thread exports([&] {
    while (copying) seen.push_back(export_full());
  });
  run.keys().keys("3c x");
  EXPECT_EQ(run.run(), 0);
  copying = false;
  exports.join();
  const std::string after = export_full();
  ASSERT_NE(after, before) << "the copy did not happen";
  ASSERT_GT(seen.size(), 2u);
  int between = 0;
  for (const std::string& out : seen)
    if (out != before && out != after) ++between;
  EXPECT_EQ(between, 0) << "of " << seen.size() << " exports";
}

}  // namespace
}  // namespace commands_test
