// One program per ledger, with two real programs on one drive C:.
#include <csignal>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "faults/fault_support.h"
#include "support/temp_dir.h"

namespace faults {
namespace {

using testing_support::read_file;

TEST(FaultsOneLedger, SecondProgramRefusesBeforeTouchingItsTerminalAndTheFirstGoesOn) {
  Sandbox box;
  PtyProgram first(box.launch());
  ASSERT_TRUE(settles(first));
  ASSERT_TRUE(shows_menu(first.screen())) << describe(first);

  PtyProgram second(box.launch());
  const auto status = second.wait_exit();
  EXPECT_TRUE(exited_with(status, 1)) << describe(second);
  EXPECT_EQ(second.errors(), "quorvane: the ledger in " + box.drive() + " is open in another window (process " +
                                 std::to_string(first.pid()) + ")\n");
  EXPECT_EQ(second.output(), "") << "the second program wrote to its terminal";

  // The first one still has the ledger to itself.
  ASSERT_TRUE(record_purchase(first, "25", "10"));
  EXPECT_EQ(first.row(25).substr(0, 13), "Balance: -25 ");
  EXPECT_EQ(read_file(box.data("history.txt")), "Bought.10..at.2.5.each(25gp).Balance:-25\r\n");
  EXPECT_TRUE(exits_normally(first));
}

TEST(FaultsOneLedger, KilledProgramLeavesTheLedgerFree) {
  Sandbox box;
  {
    PtyProgram first(box.launch());
    ASSERT_TRUE(settles(first));
    first.kill(SIGKILL);
    const auto status = first.wait_exit();
    ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  }
  PtyProgram next(box.launch());
  ASSERT_TRUE(settles(next));
  EXPECT_TRUE(shows_menu(next.screen())) << describe(next);
  EXPECT_TRUE(exits_normally(next));
  EXPECT_EQ(next.errors(), "");
}

}  // namespace
}  // namespace faults
