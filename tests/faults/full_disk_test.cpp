// Drive C: on a small tmpfs that is really full: the save of a recorded trade
// cannot land, the old main file and item file stay whole and are what the
// next pass shows, and once there is room again the next save lands whole.
#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "faults/fault_support.h"
#include "support/file_tree.h"
#include "store/ledger_files.h"
#include "support/headless_session.h"
#include "trade/trade_script.h"

namespace faults {
namespace {

using namespace testing_support;
using store::Prices;
namespace slot = store::slot;

const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// A table whose text nearly fills one page, so that the table after the
// trade below needs a second page: a save that rewrote the main file in place
// could not reuse the freed page for all of it.
Prices old_table() {
  Prices p{};
  p[slot::balance] = -100;
  p[slot::sellprice] = 10;
  for (std::size_t i = 7; i < p.size(); ++i) p[i] = 1234567.123456;  // 16 bytes a line
  for (std::size_t i = 7; i < p.size() && store::main_file_text(p).size() < page - 8; ++i) p[i] = 12345678.123456;
  return p;
}

// What recording the trade does to the table: money 1234567.1 for 3.
constexpr double money = 1234567.1, quantity = 3;
Prices after_trade(Prices p) {
  const double price = money / quantity;
  p[slot::balance] = p[slot::balance] + -1.0 * (quantity * price);
  p[slot::histcount] += 1;
  p[slot::pendingcount] += 1;
  p[slot::buyprice] = price;
  return p;
}

// The main menu after the trade; returns the wait at which it stands.
std::size_t script_trade_then_exit(Script& s) {
  s.keys("11");
  s.type("1234567.1");
  s.type("3");
  s.keys("2");
  return s.keys("x");
}

// Fills the file system that holds `file` with that one file, then gives
// `pages_left` pages back.
bool fill(const std::string& file, std::size_t pages_left) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const std::string chunk(page, 'f');
  std::size_t size = 0;
  for (std::size_t n = page; n > 0;) {
    const ssize_t w = ::write(fd, chunk.data(), n);
    if (w > 0) {
      size += static_cast<std::size_t>(w);
    } else if (errno == ENOSPC) {
      n /= 2;  // the last pages, then the last bytes
    } else {
      ::close(fd);
      return false;
    }
  }
  const bool ok = ::ftruncate(fd, static_cast<off_t>(size - std::min(size, pages_left * page))) == 0;
  return ::close(fd) == 0 && ok;
}

std::size_t free_pages(const std::string& dir) {
  struct statvfs st {};
  ::statvfs(dir.c_str(), &st);
  return static_cast<std::size_t>(st.f_bavail) * st.f_frsize / page;
}

class FaultsFullDisk : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    if (!disk_.mounted()) GTEST_SKIP() << "no tmpfs for a full disk: " << disk_.why();
  }
  HeadlessRun run_;
  Tmpfs disk_{run_.root(), 16 * page};
};

TEST_P(FaultsFullDisk, TradeOnAFullDiskKeepsTheOldFilesWholeAndTheNextSaveLandsOnceThereIsRoom) {
  const std::size_t pages_left = GetParam();
  const Prices old = old_table();
  const std::string old_text = store::main_file_text(old);
  const std::string new_text = store::main_file_text(after_trade(old));
  ASSERT_LE(old_text.size(), page);
  ASSERT_GT(new_text.size(), page);

  const DataFiles f = run_.files();
  write_file(f.main, old_text);
  write_file(f.items, "Wood");
  // The appends of the trade fit in pages these files have already.
  write_file(f.history, "Bought.1.Wood.at.1.each(1gp).Balance:-1\r\n");
  write_file(f.log_dir + "/Wood.txt", "Bought.1.Wood.at.1.each(1gp).Balance:-1\r\n");
  const std::string filler = run_.root() + "/filler";
  ASSERT_TRUE(fill(filler, pages_left));
  ASSERT_EQ(free_pages(run_.root()), pages_left);

  Script s(run_);
  const std::size_t menu_after = script_trade_then_exit(s);
  EXPECT_EQ(run_.run(), 0);
  ASSERT_GT(run_.keys().wait_count(), menu_after);
  EXPECT_TRUE(holds(f.main, old_text)) << "the main file is not the old table";
  EXPECT_TRUE(holds(f.items, "Wood"));
  // The pass after the trade loaded the old files.
  EXPECT_EQ(row(run_.wait(menu_after), 1), "B: Wood at 0 - S: Wood at 10");
  EXPECT_EQ(row(run_.wait(menu_after), 25).substr(0, 19), "Balance: -100 ; 10 ");
  // No half-written temporary file is left to hold the space; the journal
  // stays, idle, for the next action.
  for (const auto& e : std::filesystem::directory_iterator(run_.root() + "/vindar/ostrel"))
    EXPECT_TRUE(e.path().filename() == "main.txt" || e.path().filename() == "items.txt" ||
                e.path().filename() == "history.txt" || e.is_directory() ||
                idle_journal_file(e.path().filename().string(), read_file(e.path().string())))
        << "left behind: " << e.path();

  // Room again: the same trade, run again from the start, is saved whole.
  ASSERT_EQ(::unlink(filler.c_str()), 0);
  const std::size_t before = run_.keys().wait_count();
  Script again(run_);
  const std::size_t menu_saved = before + script_trade_then_exit(again);
  EXPECT_EQ(run_.run(), 0);
  EXPECT_TRUE(holds(f.main, new_text)) << "the main file is not the new table";
  EXPECT_TRUE(holds(f.items, "Wood"));
  EXPECT_EQ(row(run_.wait(menu_saved), 25).substr(0, 31), "Balance: -1234667.1 ; 123466.71");
}

INSTANTIATE_TEST_SUITE_P(FreePages, FaultsFullDisk, ::testing::Values(std::size_t{0}, std::size_t{1}),
                         [](const auto& info) { return info.param == 0 ? "NoRoomAtAll" : "OnePageLeft"; });

}  // namespace
}  // namespace faults
