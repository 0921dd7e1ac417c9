// Drive C: write-protected for real: a tmpfs remounted read-only, which
// refuses every write, root's included.
#include <unistd.h>

#include <gtest/gtest.h>

#include "faults/fault_support.h"
#include "support/headless_session.h"
#include "trade/trade_script.h"

namespace faults {
namespace {

using namespace testing_support;

class FaultsReadOnlyDrive : public ::testing::Test {
 protected:
  // Mounts the drive read-only once the test has put its files on it.
  void protect() {
    if (!disk_.mounted()) GTEST_SKIP() << "no tmpfs for a read-only drive: " << disk_.why();
    if (!disk_.make_read_only()) GTEST_SKIP() << disk_.why();
    ASSERT_NE(::access(run_.root().c_str(), W_OK), 0) << "the drive can still be written";
  }
  HeadlessRun run_;
  Tmpfs disk_{run_.root(), 64 * 1024};
};

// A purchase of 10 for 25, key "1" and "x" of the buy screen (a pass without
// a save), "X" (start-up again), and "x". The main menus after each.
struct Menus {
  std::size_t after_trade, next_pass, after_startup_again;
};
Menus script(HeadlessRun& run) {
  Script s(run);
  s.keys("11");
  s.type("25");
  s.type("10");
  s.keys("2");
  const std::size_t after_trade = s.keys("1");
  s.keys("x");
  const std::size_t next_pass = s.keys("X");
  const std::size_t after_startup_again = s.keys("x");
  return {after_trade, next_pass, after_startup_again};
}

TEST_F(FaultsReadOnlyDrive, WithoutDataFilesTheBalanceLivesInMemoryUntilStartUpAgain) {
  protect();
  if (IsSkipped()) return;
  const Menus m = script(run_);
  EXPECT_EQ(run_.run(), 0);
  ASSERT_GT(run_.keys().wait_count(), m.after_startup_again);
  EXPECT_EQ(row(run_.wait(m.after_trade), 25).substr(0, 15), "Balance: -25 ; ");
  EXPECT_EQ(row(run_.wait(m.after_trade), 1), "B:  at 2.5 - S:  at 0");
  EXPECT_EQ(row(run_.wait(m.next_pass), 25).substr(0, 15), "Balance: -25 ; ");
  EXPECT_EQ(row(run_.wait(m.after_startup_again), 25).substr(0, 14), "Balance: 0 ; C");
  EXPECT_EQ(row(run_.wait(m.after_startup_again), 1), "B:  at 0 - S:  at 0");
  EXPECT_TRUE(std::filesystem::is_empty(run_.root()));
}

TEST_F(FaultsReadOnlyDrive, WithDataFilesTheyStayAsTheyWereAndTheMenuShowsWhatTheyHold) {
  const DataFiles f = run_.files();
  const std::string main = main_lines({"4", "5", "100", "1", "0", "0", "1"});
  const std::string history = "Bought.1.Wood.at.4.each(4gp).Balance:100\r\n";
  if (disk_.mounted()) {
    write_file(f.main, main);
    write_file(f.items, "Wood");
    write_file(f.history, history);
  }
  protect();
  if (IsSkipped()) return;
  const Menus m = script(run_);
  EXPECT_EQ(run_.run(), 0);
  ASSERT_GT(run_.keys().wait_count(), m.after_startup_again);
  for (std::size_t at : {m.after_trade, m.next_pass, m.after_startup_again}) {
    EXPECT_EQ(row(run_.wait(at), 1), "B: Wood at 4 - S: Wood at 5") << "wait " << at;
    EXPECT_EQ(row(run_.wait(at), 25).substr(0, 13), "Balance: 100 ") << "wait " << at;
  }
  EXPECT_TRUE(holds(f.main, main));
  EXPECT_TRUE(holds(f.items, "Wood"));
  EXPECT_TRUE(holds(f.history, history));
  EXPECT_FALSE(exists(f.log_dir));
}

}  // namespace
}  // namespace faults
