// A read that fails (an I/O error, not the end of the file) while loading:
// the load keeps the table and the item name as they were, and no save puts a
// table that did not come from the file in its place.
#include <cerrno>

#include <gtest/gtest.h>

#include "store/ledger_files.h"
#include "support/unjournaled_save.h"
#include "support/headless_session.h"
#include "support/temp_dir.h"
#include "trade/trade_script.h"

namespace {

using testing_support::read_file;
using testing_support::write_file;

// The real disk, but for its n-th read, which fails with EIO (or every read
// of the file named `only`, when given).
class FailingReads : public store::Disk {
 public:
  explicit FailingReads(int fail_at) : fail_at_(fail_at) {}
  int reads() const { return reads_; }
  ssize_t read(int fd, void* buf, std::size_t n) override {
    if (++reads_ == fail_at_) {
      errno = EIO;
      return -1;
    }
    return Disk::read(fd, buf, n);
  }

 private:
  int fail_at_;
  int reads_ = 0;
};

// Every line of the table padded, so the main file takes several reads.
std::string padded_table(const store::Prices& p) {
  std::string text;
  for (double v : p) text += std::string(90, ' ') + std::to_string(static_cast<long>(v)) + "\r\n";
  return text;
}

TEST(LoadReadError, AtEveryReadOfALoadKeepsWhatTheFailedFileWouldHaveGivenAndItsFileIsNotReplaced) {
  testing_support::TempDir dir;
  store::Drive drive{dir.path()};
  store::make_directories(drive);
  store::Prices file_table;
  for (std::size_t i = 0; i < file_table.size(); ++i) file_table[i] = static_cast<double>(i + 1);
  const std::string main_path = dir / "vindar/ostrel/main.txt", item_path = dir / "vindar/ostrel/items.txt";
  const std::string main_text = padded_table(file_table);
  write_file(main_path, main_text);
  write_file(item_path, "Wood");

  FailingReads counting(-1);
  store::Prices loaded{};
  store::Item name;
  store::fileop(loaded, name, store::Drive{dir.path(), &counting});
  ASSERT_EQ(loaded, file_table);
  ASSERT_EQ(name, "Wood");
  ASSERT_GT(counting.reads(), 5) << "the main file should take several reads";

  store::Prices marked;
  marked.fill(-7);
  for (int fail_at = 1; fail_at <= counting.reads(); ++fail_at) {
    SCOPED_TRACE("read " + std::to_string(fail_at) + " fails");
    FailingReads disk(fail_at);
    store::Drive faulty{dir.path(), &disk};
    store::Prices prices = marked;
    store::Item items = "Before";
    const store::LoadReport loaded = store::fileop(prices, items, faulty);
    // The file whose read failed gives nothing; the other one loads.
    const bool main_failed = prices == marked;
    EXPECT_TRUE(main_failed || prices == file_table);
    EXPECT_EQ(items, main_failed ? "Wood" : "Before");

    // A save of what is in memory leaves the file that failed as it is.
    (void)testing_support::unjournaled_dump(prices, items, faulty, loaded);
    EXPECT_EQ(read_file(main_path), main_failed ? main_text : store::main_file_text(file_table));
    EXPECT_EQ(read_file(item_path), "Wood");

    // Once a load reads it again, the file is saved as before.
    const store::LoadReport reread = store::fileop(prices, items, faulty);
    EXPECT_EQ(prices, file_table);
    ASSERT_TRUE(testing_support::unjournaled_dump(prices, items, faulty, reread));
    write_file(main_path, main_text);
  }
}

TEST(LoadReadError, TheProgramOnADiskWhoseReadsFailKeepsTheLedgerOnItAndGoesOnInMemory) {
  testing_support::HeadlessRun run;
  run.write_main({4, 5, 100, 0, 0, 0, 0});
  run.write_items("Wood");
  const std::string before = read_file(run.files().main);
  struct EveryRead : FailingReads {
    EveryRead() : FailingReads(0) {}
    ssize_t read(int, void*, std::size_t) override {
      errno = EIO;
      return -1;
    }
  } every;
  run.drive().disk = &every;
  testing_support::Script s(run);
  s.keys("11");
  s.type("25");
  s.type("10");
  s.keys("2");
  const std::size_t after_trade = s.keys("x");
  EXPECT_EQ(run.run(), 0);
  // Every load failed: the table is start-up's zeros and the trade. The
  // main file the load could not read takes no table, so the trade changes
  // no file at all.
  EXPECT_EQ(testing_support::row(run.wait(after_trade), 25).substr(0, 13), "Balance: -25 ");
  EXPECT_EQ(read_file(run.files().main), before);
  EXPECT_EQ(read_file(run.files().items), "Wood");
  EXPECT_FALSE(testing_support::exists(run.files().history));
}

}  // namespace
