// A save cut short: the program killed with SIGKILL at random moments of the
// save of a recorded trade, and writes that the disk stops taking after a
// given number of bytes. The main file is always a whole table, the old one
// or the new one.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "faults/fault_support.h"
#include "store/ledger_files.h"
#include "support/temp_dir.h"

namespace faults {
namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;
namespace slot = store::slot;
using Clock = std::chrono::steady_clock;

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

int iterations() {
  if (const char* n = std::getenv("QUORVANE_CRASH_ITERATIONS")) return std::max(1, std::atoi(n));
  return 500;
}

TEST(FaultsCrashDuringSave, KilledAtRandomMomentsOfTheSaveTheMainFileIsAlwaysAWholeTable) {
  Sandbox box;
  write_ledger(box);
  const std::string main = box.data("main.txt"), items = box.data("items.txt"), history = box.data("history.txt");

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
    ASSERT_TRUE(holds(main, expected));
    ASSERT_TRUE(exits_normally(p));
  }

  std::random_device device;
  const unsigned seed = std::getenv("QUORVANE_CRASH_SEED") ? static_cast<unsigned>(std::atoll(std::getenv("QUORVANE_CRASH_SEED"))) : device();
  SCOPED_TRACE("QUORVANE_CRASH_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  const long long window_ns = std::chrono::nanoseconds(save_time).count();
  std::uniform_int_distribution<long long> delay_ns(0, window_ns);

  const int runs = iterations();
  int before = 0, during = 0, after = 0, broken = 0;
  for (int i = 0; i < runs; ++i) {
    const std::string old_text = read_file(main);
    const std::string new_text = after_trade(box);
    const auto old_history = std::filesystem::file_size(history);
    {
      PtyProgram p(box.launch());
      ASSERT_TRUE(ready_to_record(p)) << "run " << i;
      p.send("2");
      const auto until = Clock::now() + std::chrono::nanoseconds(delay_ns(rng));
      while (Clock::now() < until) {
        // a busy wait: a sleep would not be precise enough for this window
      }
      p.kill(SIGKILL);
      const auto status = p.wait_exit();
      ASSERT_TRUE(status.has_value()) << "run " << i << ": the program did not end";
    }
    const std::string now = read_file(main);
    const bool grew = std::filesystem::file_size(history) > old_history;
    if (now == new_text) {
      ++after;
    } else if (now == old_text) {
      ++(grew ? during : before);
    } else {
      ++broken;
      ADD_FAILURE() << "run " << i << ": " << holds(main, new_text).message();
      write_file(main, old_text);  // go on from a whole table
    }
    if (read_file(items) != "Wood") {
      ++broken;
      ADD_FAILURE() << "run " << i << ": the item file holds " << ::testing::PrintToString(read_file(items));
      write_file(items, "Wood");
    }
  }
  std::cout << "crash runs: " << runs << " (killed within " << window_ns / 1000 << " us of key 2), killed before the trade was recorded: " << before
            << ", during the save: " << during << ", after the main file was replaced: " << after
            << ", broken ledgers: " << broken << "\n";
  EXPECT_EQ(broken, 0);

  // The ledger still works after all that.
  PtyProgram p(box.launch());
  ASSERT_TRUE(settles(p));
  EXPECT_TRUE(shows_menu(p.screen())) << describe(p);
  EXPECT_TRUE(exits_normally(p));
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

TEST_F(FaultsWriteCutShort, AtEveryPointOfTheSaveTheMainFileIsTheOldOrTheNewTableAndTheItemFileIsWhole) {
  write_ledger(box_);
  const std::string old_text = read_file(box_.data("main.txt"));
  const std::string new_text = after_trade(box_);
  const std::string old_history = read_file(box_.data("history.txt"));
  // What the trade writes, in order: the history entry, the item log's copy
  // of it, the main file, the item file.
  const long long entry = static_cast<long long>(std::string("Bought.10.Wood.at.2.5.each(25gp).Balance:975\r\n").size());
  const long long appends = 2 * entry, table = static_cast<long long>(new_text.size()), name = 4;
  struct Case {
    long long room;
    bool new_table;
  };
  const Case cases[] = {
      {0, false},
      {entry / 2, false},
      {appends, false},
      {appends + 1, false},
      {appends + table / 2, false},
      {appends + table - 1, false},
      {appends + table, true},
      {appends + table + name / 2, true},
      {appends + table + name, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("the disk takes " + std::to_string(c.room) + " bytes");
    write_ledger(box_);
    PtyProgram p(filling_disk(c.room));
    ASSERT_TRUE(ready_to_record(p));
    p.send("2");
    ASSERT_TRUE(settles(p));
    EXPECT_TRUE(shows_menu(p.screen())) << describe(p);
    // The next pass shows what the files hold.
    EXPECT_EQ(p.row(25).substr(0, 13), c.new_table ? "Balance: 975 " : "Balance: 1000");
    EXPECT_TRUE(holds(box_.data("main.txt"), c.new_table ? new_text : old_text));
    EXPECT_TRUE(holds(box_.data("items.txt"), "Wood"));
    if (c.room == 0) {
      EXPECT_TRUE(holds(box_.data("history.txt"), old_history)) << "the disk took the entry";
    }
    EXPECT_TRUE(exits_normally(p));
  }
}

}  // namespace
}  // namespace faults
