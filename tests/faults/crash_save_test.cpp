// Actions cut short: the program killed with SIGKILL at random moments of a
// recorded trade and of the copy of a long history, and writes that the disk
// stops taking after a given number of bytes. The start after a kill finds
// every file under drive C: as before the action or as after it, byte for
// byte, with nothing left over.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "faults/fault_support.h"
#include "store/history_entry.h"
#include "store/ledger_files.h"
#include "support/file_tree.h"
#include "support/temp_dir.h"

namespace faults {
namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;
namespace slot = store::slot;
using Clock = std::chrono::steady_clock;
using testing_support::Tree;

// The trade every run records: 10 bought for 25.
constexpr const char* money = "25";
constexpr const char* quantity = "10";

// The main file's text after that trade, from the table it held before.
std::string after_trade(const Sandbox& box) {
  store::Prices p{};
  store::Item items;
  store::fileop(p, items, store::Drive{box.drive()});
  const double amount = 10, price = 25 / amount;
  p[slot::balance] = p[slot::balance] + -1.0 * (amount * price);
  p[slot::histcount] += 1;
  p[slot::pendingcount] += 1;
  p[slot::buyprice] = price;
  return store::main_file_text(p);
}

// A ledger with something in every kind of slot, the item Wood, one entry.
void write_ledger(const Sandbox& box) {
  store::Prices p{};
  p[slot::buyprice] = 3;
  p[slot::sellprice] = 4.5;
  p[slot::balance] = 1000;
  p[slot::histcount] = 1;
  p[slot::fullcount] = 7;
  p[slot::pendingcount] = 1;
  p[100] = 7;
  p[249] = -0.125;
  write_file(box.data("main.txt"), store::main_file_text(p));
  write_file(box.data("items.txt"), "Wood");
  write_file(box.data("history.txt"), "Bought.1.Wood.at.3.each(3gp).Balance:1000\r\n");
  std::filesystem::remove_all(box.drive() + "/ostrel");
}

// Starts the program and types the trade up to key "2", which is left to the caller.
::testing::AssertionResult ready_to_record(PtyProgram& p) {
  if (auto r = settles(p); !r) return r;
  if (!shows_menu(p.screen())) return ::testing::AssertionFailure() << "no main menu\n" << describe(p);
  p.send("11");
  p.send(std::string(money) + "\r" + quantity + "\r");
  return settles(p);
}

int iterations(int fallback) {
  if (const char* n = std::getenv("QUORVANE_CRASH_ITERATIONS")) return std::max(1, std::atoi(n));
  return fallback;
}

unsigned seed() {
  if (const char* s = std::getenv("QUORVANE_CRASH_SEED")) return static_cast<unsigned>(std::atoll(s));
  return std::random_device{}();
}

// Waits `ns` nanoseconds without sleeping: a sleep is not precise enough.
void spin(long long ns) {
  const auto until = Clock::now() + std::chrono::nanoseconds(ns);
  while (Clock::now() < until) {
  }
}

// Kills the program and waits until it is gone.
::testing::AssertionResult kill_now(PtyProgram& p) {
  p.kill(SIGKILL);
  if (p.wait_exit().has_value()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the program did not end";
}

// The ledger after the trade of `money` and `quantity` on the ledger `before`.
Tree after_trade_tree(const Sandbox& box, Tree before) {
  store::Prices p{};
  store::Item items;
  store::fileop(p, items, store::Drive{box.drive()});
  const double amount = 10, price = 25 / amount;
  const std::string line = store::history_entry("Bought.", amount, items, price, price * amount,
                                                p[slot::balance] - amount * price) + "\r\n";
  before["vindar/ostrel/history.txt"] += line;
  before["ostrel/specifics/Wood.txt"] += line;
  before["vindar/ostrel/main.txt"] = after_trade(box);
  return before;
}

TEST(FaultsCrashDuringSave, KilledAtRandomMomentsOfATradeTheNextStartFindsTheLedgerAsBeforeOrAsAfter) {
  Sandbox box;
  write_ledger(box);

  // How long a recorded trade takes at least, from key "2" to the next main
  // menu: the kills are spread over that time.
  Clock::duration save_time{};
  for (int i = 0; i < 3; ++i) {
    PtyProgram p(box.launch());
    ASSERT_TRUE(ready_to_record(p));
    const std::string expected = after_trade(box);
    const auto start = Clock::now();
    p.send("2");
    ASSERT_TRUE(settles(p));
    const auto took = Clock::now() - start;
    save_time = i == 0 ? took : std::min(save_time, took);
    ASSERT_TRUE(holds(box.data("main.txt"), expected));
    ASSERT_TRUE(exits_normally(p));
  }

  const unsigned s = seed();
  SCOPED_TRACE("QUORVANE_CRASH_SEED=" + std::to_string(s));
  std::mt19937_64 rng(s);
  const long long window_ns = std::chrono::nanoseconds(save_time).count();
  std::uniform_int_distribution<long long> delay_ns(0, window_ns);

  const int runs = iterations(200);
  testing_support::Tally tally;
  int undone = 0;
  Tree before, after;
  for (int i = 0; i <= runs; ++i) {
    // The start after the kill, which recovers; then the next trade.
    PtyProgram p(box.launch());
    ASSERT_TRUE(ready_to_record(p)) << "run " << i;
    if (i > 0) {
      const std::string state = testing_support::which(testing_support::tree(box.drive()), before, after);
      EXPECT_TRUE(tally.count(state)) << "run " << i - 1 << ": " << state;
    }
    if (i == runs) {
      p.send("x");
      break;
    }
    before = testing_support::tree(box.drive());
    after = after_trade_tree(box, before);
    p.send("2");
    spin(delay_ns(rng));
    ASSERT_TRUE(kill_now(p)) << "run " << i;
    undone += testing_support::journal_stands(box.drive());
  }
  std::cout << "trade kills: " << runs << " (within " << window_ns / 1000 << " us of key 2), a journal left: " << undone
            << ", the next start found the ledger as before: " << tally.before << ", as after: " << tally.after
            << ", broken ledgers: " << tally.broken << "\n";
  EXPECT_EQ(tally.broken, 0);
}

// A history of `n` entries, all counted, in a ledger with a full history.
void write_long_history(const Sandbox& box, int n) {
  store::Prices p{};
  p[slot::sellprice] = 3;
  p[slot::balance] = -2.5 * n;
  p[slot::histcount] = n;
  p[slot::fullcount] = 1;
  p[slot::pendingcount] = n;
  write_file(box.data("main.txt"), store::main_file_text(p));
  write_file(box.data("items.txt"), "Wood");
  std::string text;
  for (int i = 1; i <= n; ++i) text += store::history_entry("Bought.", 1, "Wood", 2.5, 2.5, -2.5 * i) + "\r\n";
  write_file(box.data("history.txt"), text);
  write_file(box.data("fullhist.txt"), "\r\nBalance.Reset.to.0gp");
}

const char* const copy_report = "was also cleared.";

TEST(FaultsCrashDuringCopy, KilledAtRandomMomentsOfTheCopyOfALongHistoryTheNextStartFindsTheLedgerAsBeforeOrAsAfter) {
  Sandbox box;
  constexpr int entries = 100000;  // about 5 MB
  // The ledger after the copy, and how long the copy takes.
  Tree before, after;
  Clock::duration copy_time{};
  for (int i = 0; i < 2; ++i) {
    write_long_history(box, entries);
    PtyProgram p(box.launch());
    ASSERT_TRUE(settles(p));
    before = testing_support::tree(box.drive());
    p.send("3");
    ASSERT_TRUE(settles(p));
    const auto start = Clock::now();
    p.send("c");
    ASSERT_TRUE(settles(p, 60s));
    const auto took = Clock::now() - start;
    copy_time = i == 0 ? took : std::min(copy_time, took);
    ASSERT_NE(p.screen().dump().find(copy_report), std::string::npos) << describe(p);
    after = testing_support::tree(box.drive());
    p.send(" ");
    ASSERT_TRUE(settles(p));
    ASSERT_TRUE(exits_normally(p));
  }

  const unsigned s = seed();
  SCOPED_TRACE("QUORVANE_CRASH_SEED=" + std::to_string(s));
  std::mt19937_64 rng(s);
  const long long window_ns = std::chrono::nanoseconds(copy_time).count();
  std::uniform_int_distribution<long long> delay_ns(0, window_ns);
  const int runs = std::max(1, iterations(200) / 5);
  testing_support::Tally tally;
  int undone = 0;
  for (int i = 0; i < runs; ++i) {
    write_long_history(box, entries);
    {
      PtyProgram p(box.launch());
      ASSERT_TRUE(settles(p)) << "run " << i;
      p.send("3");
      ASSERT_TRUE(settles(p)) << "run " << i;
      p.send("c");
      spin(delay_ns(rng));
      ASSERT_TRUE(kill_now(p)) << "run " << i;
    }
    undone += testing_support::journal_stands(box.drive());
    PtyProgram p(box.launch());
    ASSERT_TRUE(settles(p)) << "run " << i;
    const std::string state = testing_support::which(testing_support::tree(box.drive()), before, after);
    EXPECT_TRUE(tally.count(state)) << "run " << i << ": " << state;
    ASSERT_TRUE(exits_normally(p));
  }
  std::cout << "copy kills: " << runs << " (within " << window_ns / 1000 << " us of key c, " << entries
            << " entries), a journal left: " << undone << ", the next start found the ledger as before: " << tally.before << ", as after: " << tally.after
            << ", broken ledgers: " << tally.broken << "\n";
  EXPECT_EQ(tally.broken, 0);
}

// The disk takes `room` bytes of the files under drive C:, then no more: the
// write that reaches the limit is cut short, the later ones fail with ENOSPC.
class FaultsWriteCutShort : public ::testing::Test {
 protected:
  Launch filling_disk(long long room) {
    std::string asan = "verify_asan_link_order=0";  // the library comes before a sanitizer's runtime
    if (const char* a = std::getenv("ASAN_OPTIONS"); a != nullptr && *a != '\0') asan = std::string(a) + ":" + asan;
    return box_.launch({"LD_PRELOAD=" QUORVANE_FAIL_WRITE_LIBRARY,
                        "QUORVANE_FAIL_DIR=" + std::filesystem::canonical(box_.drive()).string(),
                        "QUORVANE_FAIL_AFTER=" + std::to_string(room), "ASAN_OPTIONS=" + asan});
  }
  Sandbox box_;
};

TEST_F(FaultsWriteCutShort, WhereverTheDiskStopsTakingBytesTheLedgerIsAsBeforeOrAsAfterTheTrade) {
  // The reference: the trade with room to spare.
  write_ledger(box_);
  Tree before, after;
  {
    PtyProgram p(box_.launch());
    ASSERT_TRUE(ready_to_record(p));
    before = testing_support::tree(box_.drive());
    after = after_trade_tree(box_, before);
    p.send("2");
    ASSERT_TRUE(settles(p));
    ASSERT_EQ(testing_support::tree(box_.drive()), after);
    ASSERT_TRUE(exits_normally(p));
  }
  // What the trade writes: the journal (the table and the item name among
  // it), the two entries, the table and the item name. Every room from none
  // to all of it, in steps that land inside each of them.
  bool reached_after = false;
  for (long long room = 0; !reached_after; room += 37) {
    SCOPED_TRACE("the disk takes " + std::to_string(room) + " bytes");
    ASSERT_LT(room, 4000) << "the trade never landed";
    write_ledger(box_);
    PtyProgram p(filling_disk(room));
    ASSERT_TRUE(ready_to_record(p));
    ASSERT_EQ(testing_support::tree(box_.drive()), before);
    p.send("2");
    ASSERT_TRUE(settles(p));
    EXPECT_TRUE(shows_menu(p.screen())) << describe(p);
    const std::string state = testing_support::which(testing_support::tree(box_.drive()), before, after);
    ASSERT_TRUE(state == "before" || state == "after") << state;
    reached_after = state == "after";
    // The next pass shows what the files hold.
    EXPECT_EQ(p.row(25).substr(0, 13), reached_after ? "Balance: 975 " : "Balance: 1000");
    EXPECT_TRUE(exits_normally(p));
  }
}

}  // namespace
}  // namespace faults
