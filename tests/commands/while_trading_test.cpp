// The commands in a loop while the interactive program records trades on the
// same drive: they need no lock, and every output is whole, never half a save
// and never half a record.
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "commands/run_command.h"
#include "faults/fault_support.h"

namespace commands_test {
namespace {

// Bounds the states searched by state_of as well as the purchases made, so an output showing more
// trades than this matches nothing.
constexpr int trades = 40;

// Balance after k purchases of 25 gp each: k = 3 gives "-75". Zero is its own case because it
// carries no minus sign.
std::string gp(int k) { return k == 0 ? "0" : "-" + std::to_string(25 * k); }

std::string status_after(int k) {
  return std::string(": buy ") + (k == 0 ? "0" : "2.5") + ", sell 0; balance " + gp(k) + " gp; change the sell price\n";
}

std::string history_after(int k) {
  std::string s = "kind,quantity,item,unit_price,total,balance,text,note\r\n";
  // Each row carries the running balance at its own trade, so a missing, repeated or reordered
  // record changes the text.
  for (int i = 1; i <= k; ++i)
    s += "bought,10,,2.5,25," + gp(i) + ",Bought.10..at.2.5.each(25gp).Balance:" + gp(i) + ",\r\n";
  return s;
}

std::string report_after(int k) {
  std::string s = "row,item,units_bought,gp_spent,units_sold,gp_earned,average_buy_price,average_sell_price,net,"
                  "units_held,unparsed_records\r\n";
  const std::string units = std::to_string(10 * k), spent = std::to_string(25 * k);
  // Before the first purchase there is no item row, only the total. For k = 2 the row is
  // "item,,20,50,0,0,2.5,,-50,20,0"; the average sell price stays blank as nothing was sold.
  if (k > 0) s += "item,," + units + "," + spent + ",0,0,2.5,," + gp(k) + "," + units + ",0\r\n";
  return s + "total,," + units + "," + spent + ",0,0,,," + gp(k) + "," + units + ",0\r\n";
}

// Which of the states after 0..trades purchases `out` is; -1 for none.
template <class Expected>
int state_of(const std::string& out, Expected expected) {
  // The whole text must be equal, so an output mixing two states matches neither.
  for (int k = 0; k <= trades; ++k)
    if (out == expected(k)) return k;
  return -1;
}

TEST(CommandsWhileTrading, EveryOutputIsAWholeStateOfTheLedger) {
  faults::Sandbox box;
  faults::PtyProgram program(box.launch());
  ASSERT_TRUE(faults::settles(program));

  // Shared by both threads, hence atomic. The two variables below belong to the reader until it is
  // joined.
  std::atomic<bool> trading{true};
  std::vector<std::string> faults_seen;
  int passes = 0;
  std::thread reader([&] {
    // Highest state seen so far, one slot per command, since trades may land between two commands
    // of the same pass.
    int last[3] = {0, 0, 0};
    auto check = [&](int slot, const char* what, const Ran& r, int k) {
      if (r.exit_code != 0 || k < 0) {
        faults_seen.push_back(std::string(what) + " gave status " + std::to_string(r.exit_code) + ": " + r.out + r.err);
      } else if (k < last[slot]) {
        faults_seen.push_back(std::string(what) + " went back from " + std::to_string(last[slot]) + " trades to " +
                              std::to_string(k));
      } else {
        last[slot] = k;
      }
    };
    do {
      Ran status = run_quorvane({"status"}, box.drive());
      // Before the first save the drive holds no ledger yet: the state of no trades.
      if (status.exit_code == 1 && status.err == "quorvane: " + box.drive() + " holds no ledger yet\n") {
        // Counted as state 0, so this answer still fails as a step back if an earlier status
        // already showed a trade.
        status.exit_code = 0;
        status.out = status_after(0);
      }
      check(0, "status", status, state_of(status.out, status_after));
      const Ran history = run_quorvane({"export", "history"}, box.drive());
      check(1, "export history", history, state_of(history.out, history_after));
      const Ran report = run_quorvane({"report", "--csv"}, box.drive());
      check(2, "report", report, state_of(report.out, report_after));
      ++passes;
    } while (trading);
  });
  // EXPECT rather than ASSERT: returning early would destroy a joinable thread, which terminates
  // the process.
  for (int i = 0; i < trades; ++i) EXPECT_TRUE(faults::record_purchase(program, "25", "10"));
  // Must come before the join, or the reader would loop forever.
  trading = false;
  reader.join();

  EXPECT_EQ(faults_seen, std::vector<std::string>{});
  // A second pass starts only if the flag was still set after the first.
  EXPECT_GT(passes, 1);
  // The loop accepts any state in order; these require the last one, a balance of -1000.
  EXPECT_EQ(run_quorvane({"status"}, box.drive()).out, status_after(trades));
  EXPECT_EQ(run_quorvane({"export", "history"}, box.drive()).out, history_after(trades));
  EXPECT_EQ(run_quorvane({"report", "--csv"}, box.drive()).out, report_after(trades));
  EXPECT_TRUE(faults::exits_normally(program));
}

}  // namespace
}  // namespace commands_test
