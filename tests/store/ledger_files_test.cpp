/*
 * Checks, on real files in a temporary folder, how a table of 250 numbers and one item name go to
 * disk and come back. The fixture makes the folders and holds the drive, table and name; a test
 * then writes a file by hand or dumps the table, and compares bytes on disk or values after a
 * load. Loads write into the same table that saves read from, so tests refill it with a marker or
 * zeros first to tell what the file supplied. Later tests cover failing saves, cut files and the
 * trade logs.
 */
#include "store/ledger_files.h"
#include "store/history_entry.h"
#include "store/history_file.h"
#include "store/paths.h"
#include "store/trade_record.h"
#include "support/unjournaled_save.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/failing_disk.h"
#include "support/temp_dir.h"

namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Builds the exact text expected of a main file: the given numbers fill the first slots and "0"
// pads the rest up to `total`, with CR LF after each line. lines({"6"}) is "6" followed by 249
// zeros.
std::string lines(std::initializer_list<const char*> first, std::size_t total = 250) {
  std::string text;
  std::size_t n = 0;
  for (const char* l : first) {
    text += l;
    text += "\r\n";
    ++n;
  }
  for (; n < total; ++n) text += "0\r\n";
  return text;
}

// A new fixture object is made for each test, so no files or values carry over from one test to
// the next.
class LedgerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before any save or hand-written file: the tests count on the data folder being
    // there.
    store::make_directories(drive);
  }
  std::string main_path() const { return dir / "vindar/ostrel/main.txt"; }
  std::string item_path() const { return dir / "vindar/ostrel/items.txt"; }

  TempDir dir;
  // Declared after `dir` because members are initialised in declaration order and this one reads
  // dir.path().
  store::Drive drive{dir.path()};
  store::Prices prices{};
  store::Item items;
};

// Item logs use the second `specifics` folder, the one directly under the drive's `ostrel`, as the
// trade tests further down show.
TEST_F(LedgerFiles, StartUpMakesTheDataAndItemLogDirectories) {
  for (const char* d : {"vindar", "vindar/ostrel", "vindar/ostrel/specifics", "ostrel/specifics"})
    EXPECT_TRUE(std::filesystem::is_directory(dir / d)) << d;
}

TEST_F(LedgerFiles, FirstStartLoadsNothingAndAnEmptyNameAndSavesZerosByteForByte) {
  // Without a main file the load supplies no slot: each keeps what start-up
  // put there (zeros), here a mark that shows they were not touched.
  prices.fill(7);
  // Unlike the slots, the name doesn't survive a missing file: the load replaces it with an empty
  // one.
  items = "leftover";
  store::fileop(prices, items, drive);
  EXPECT_EQ(items, "");
  for (double v : prices) EXPECT_EQ(v, 7);
  // Puts zeros back so that the save writes those and not the 7s of the check above.
  prices.fill(0);
  ASSERT_TRUE(testing_support::unjournaled_dump(prices, items, drive));
  EXPECT_EQ(read_file(main_path()), lines({}));
  // 250 slots of three bytes each: "0", CR and LF.
  EXPECT_EQ(read_file(main_path()).size(), 750u);
  EXPECT_TRUE(std::filesystem::exists(item_path()));
  EXPECT_EQ(read_file(item_path()), "");
}

// The named slots are sparse: the pending count is slot 6, so slots 4 and 5 appear as zeros
// between it and the history count.
TEST_F(LedgerFiles, SavesTheExampleTable) {
  using namespace store::slot;
  prices[buyprice] = 2.5;
  prices[sellprice] = 3;
  prices[balance] = -13;
  prices[histcount] = 2;
  prices[pendingcount] = 2;
  items = "Wood";
  ASSERT_TRUE(testing_support::unjournaled_dump(prices, items, drive));
  EXPECT_EQ(read_file(main_path()), lines({"2.5", "3", "-13", "2", "0", "0", "2"}));
  EXPECT_EQ(read_file(item_path()), "Wood");
}

// Loading stops at the first line that gives no number, and later good lines are not used: in the
// second case "abc" stands in slot 4, so the 6 after it is never loaded. An exponent without
// digits ("1e") also stops it.
TEST_F(LedgerFiles, LoadKeepsTheSlotsTheFileCannotSupply) {
  struct Case {
    std::string text;
    std::size_t loaded;  // slots 0 .. loaded-1 come from the file
  };
  // In the last case byte 0x1A ends the text, so 2 still loads and 3 doesn't. That literal is
  // split because "\x1a3" would be read as one longer hex escape.
  const Case cases[] = {
      {"1\r\n2\r\n3\r\n", 3},
      {"1\r\n2\r\n3\r\n4\r\nabc\r\n6\r\n", 4},
      {"1\r\n1e\r\n3\r\n", 1},
      {"", 0},
      {std::string("1\r\n2\x1a") + "3\r\n", 2},
  };
  for (const Case& c : cases) {
    write_file(main_path(), c.text);
    // No case holds -1, so a slot that still has it was not written by the load.
    prices.fill(-1);
    store::fileop(prices, items, drive);
    for (std::size_t i = 0; i < prices.size(); ++i)
      EXPECT_EQ(prices[i], i < c.loaded ? static_cast<double>(i + 1) : -1) << "slot " << i << " of " << c.text;
  }
}

TEST_F(LedgerFiles, HandWrittenNumbersLoadAsTheirValues) {
  // Mixes bare LF with CR LF: both end a line.
  write_file(main_path(), "1e3\n+2.5E-1\r\n.5\n");
  store::fileop(prices, items, drive);
  EXPECT_EQ(prices[0], 1000);
  EXPECT_EQ(prices[1], 0.25);
  EXPECT_EQ(prices[2], 0.5);
}

TEST_F(LedgerFiles, AValueInAnUnusedSlotSurvivesLoadsAndSaves) {
  std::string text;
  for (int i = 0; i < 250; ++i) text += i == 100 ? "7\r\n" : "0\r\n";
  write_file(main_path(), text);
  for (int round = 0; round < 3; ++round) {
    // Cleared each round, so the 7 can only have come back from the file and not from memory.
    prices.fill(0);
    store::fileop(prices, items, drive);
    ASSERT_TRUE(testing_support::unjournaled_dump(prices, items, drive));
  }
  EXPECT_EQ(prices[100], 7);
  EXPECT_EQ(read_file(main_path()), text);
}

// A save loses precision: six decimals are kept, in plain or exponent form. 1/3 returns as
// 0.333333 and 16777216 as 16777220, while -13.5 is short enough to return unchanged.
TEST_F(LedgerFiles, SavedValuesAreReducedToTheirNumberText) {
  prices[0] = 1.0 / 3;
  prices[1] = 16777216;
  prices[2] = -13.5;
  ASSERT_TRUE(testing_support::unjournaled_dump(prices, items, drive));
  store::fileop(prices, items, drive);
  EXPECT_EQ(prices[0], 0.333333);
  EXPECT_EQ(prices[1], 1.677722e+07);
  EXPECT_EQ(prices[2], -13.5);
}

// Leading blanks and line breaks are skipped and the name ends at the next one. The 26 letters
// stop at S, the nineteenth; a file of blanks alone gives an empty name.
TEST_F(LedgerFiles, ItemFileGivesItsFirstTokenCutToNineteenBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"Wood", "Wood"},
      {"  Wood Oak", "Wood"},
      {"\r\nIron\r\n", "Iron"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRS"},
      {"   ", ""},
  };
  for (const auto& [text, name] : cases) {
    write_file(item_path(), text);
    store::fileop(prices, items, drive);
    EXPECT_EQ(items, name) << text;
  }
}

TEST_F(LedgerFiles, LetterCaseOfExistingNamesDoesNotMatter) {
  // Removes the lower-case tree made by SetUp, leaving the upper-case spelling as the only match.
  std::filesystem::remove_all(dir / "vindar");
  write_file(dir / "VINDAR/Ostrel/MAIN.TXT", "5\r\n");
  store::fileop(prices, items, drive);
  EXPECT_EQ(prices[0], 5);
  prices[0] = 6;
  ASSERT_TRUE(testing_support::unjournaled_dump(prices, items, drive));
  EXPECT_EQ(read_file(dir / "VINDAR/Ostrel/MAIN.TXT"), lines({"6"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "vindar"));
  // A file that doesn't exist yet keeps the spelling asked for, under the folders as they are
  // spelled on disk.
  EXPECT_EQ(store::resolve(drive, "C:\\vindar\\ostrel\\history.txt"), dir / "VINDAR/Ostrel/history.txt");
}

TEST_F(LedgerFiles, SaveReplacesALinkedFileAtItsTarget) {
  write_file(dir / "elsewhere/main.txt", "1\r\n");
  std::filesystem::create_symlink(dir / "elsewhere/main.txt", main_path());
  prices[0] = 9;
  ASSERT_TRUE(testing_support::unjournaled_dump(prices, items, drive));
  // The save must write through the link; replacing the link itself would leave the old table at
  // its target.
  EXPECT_TRUE(std::filesystem::is_symlink(main_path()));
  EXPECT_EQ(read_file(dir / "elsewhere/main.txt"), lines({"9"}));
}

// Whatever operation of a save fails, the main file afterwards is the old
// table or the new one, whole, and the next load reads it.
TEST_F(LedgerFiles, ASaveThatFailsAtAnyStepKeepsTheOldFileWhole) {
  prices[0] = 1;
  ASSERT_TRUE(testing_support::unjournaled_dump(prices, items, drive));
  const std::string old_text = read_file(main_path());
  store::Prices fresh{};
  fresh[0] = 2;
  fresh[1] = 123456.789;  // the new table needs more room than the old
  const std::string new_text = store::main_file_text(fresh);

  // A fail position of -1 is never reached, so this disk only counts the operations of one
  // successful save. That count bounds the loop below.
  testing_support::FailingDisk probe(-1);
  store::Drive counting{dir.path(), &probe};
  ASSERT_TRUE(testing_support::unjournaled_dump(fresh, items, counting));
  const int steps = probe.operations();
  // Puts the old table back, since the counting save has just written the new one.
  ASSERT_TRUE(testing_support::unjournaled_dump(prices, items, drive));

  for (int fail_at = 1; fail_at <= steps; ++fail_at) {
    // Each step is tried twice: once with that single call failing, once with all calls after it
    // failing too.
    for (bool keep_failing : {false, true}) {
      testing_support::FailingDisk disk(fail_at, keep_failing);
      store::Drive faulty{dir.path(), &disk};
      (void)testing_support::unjournaled_dump(fresh, items, faulty);
      const std::string now = read_file(main_path());
      EXPECT_TRUE(now == old_text || now == new_text) << "failing at step " << fail_at;
      store::Prices loaded{};
      store::fileop(loaded, items, drive);
      // Slot 0 is 1 in the old table and 2 in the new one; the 0 it starts with here would mean
      // the load gave nothing.
      EXPECT_TRUE(loaded[0] == 1 || loaded[0] == 2);
      // One failure leaves no temporary file behind; a disk that fails every
      // later call cannot remove it either (start-up clears those, as here).
      for (const auto& e : std::filesystem::directory_iterator(dir / "vindar/ostrel")) {
        if (e.path().filename().string().find(".tmp") == std::string::npos) continue;
        EXPECT_TRUE(keep_failing) << e.path() << " left by a failure at step " << fail_at;
        // Cleared so that the next round's check sees only files left by its own failure.
        std::filesystem::remove(e.path());
      }
      // The faulty save may have got as far as the new table, so the old one is restored before
      // the next round.
      ASSERT_TRUE(testing_support::unjournaled_dump(prices, items, drive));
    }
  }
}

TEST_F(LedgerFiles, EveryTruncationOfASavedTableLoadsItsWholeSlotsInPlace) {
  // The added half gives each number a fraction, so a cut can fall inside it and leave a different
  // value.
  for (std::size_t i = 0; i < prices.size(); ++i) prices[i] = static_cast<double>(i) + 0.5;
  const std::string text = store::main_file_text(prices);
  for (std::size_t cut = 0; cut <= text.size(); cut += 7) {
    write_file(main_path(), text.substr(0, cut));
    store::Prices loaded;
    loaded.fill(-1);
    store::fileop(loaded, items, drive);
    // Slot by slot: the lines wholly inside the cut give their own values in
    // their own slots; a number cut in the middle gives the value of what is
    // left of it, if a digit is left; every later slot keeps its value.
    std::size_t line_start = 0;
    bool ended = false;
    for (std::size_t i = 0; i < loaded.size(); ++i) {
      const std::size_t number_end = text.find('\r', line_start);
      double expected = -1;
      if (!ended && number_end <= cut) {
        expected = prices[i];
      } else if (!ended && cut > line_start) {
        // With the cut at 7, slot 0 ("0.5", bytes 0 to 2) is whole, and slot 1 starts at byte 5
        // and keeps "1.", so 1 is expected there and -1 from slot 2 on.
        expected = std::strtod(text.substr(line_start, cut - line_start).c_str(), nullptr);
        ended = true;
      } else {
        ended = true;
      }
      EXPECT_EQ(loaded[i], expected) << "cut at " << cut << ", slot " << i;
      // Skips the CR and LF to the start of the next slot's number.
      line_start = number_end + 2;
    }
  }
}

// Both files get the same lines in the order of the trades. The second balance follows from the
// first: -25 plus 12 is -13.
TEST_F(LedgerFiles, TradeEntriesGoToTheHistoryFileAndTheItemLog) {
  const std::string entry = store::history_entry("Bought.", 10, "Wood", 2.5, 25, -25);
  EXPECT_EQ(entry, "Bought.10.Wood.at.2.5.each(25gp).Balance:-25");
  store::record_trade(drive, {}, entry, prices, "Wood");
  store::record_trade(drive, {}, store::history_entry("Sold.", 4, "Wood", 3, 12, -13), prices, "Wood");
  const std::string both =
      "Bought.10.Wood.at.2.5.each(25gp).Balance:-25\r\nSold.4.Wood.at.3.each(12gp).Balance:-13\r\n";
  EXPECT_EQ(read_file(dir / "vindar/ostrel/history.txt"), both);
  EXPECT_EQ(read_file(dir / "ostrel/specifics/Wood.txt"), both);
}

// Both kinds of slash become underscores while dots stay, so ".." is left as plain characters of
// one file name and can't climb out of the folder.
TEST_F(LedgerFiles, ItemLogNamesStayInsideTheLogDirectory) {
  EXPECT_EQ(store::item_log_path(""), "C:\\ostrel\\specifics\\.txt");
  EXPECT_EQ(store::item_log_path("a/../..\\b"), "C:\\ostrel\\specifics\\a_.._.._b.txt");
  store::record_trade(drive, {}, "e", prices, "../../x");
  EXPECT_EQ(read_file(dir / "ostrel/specifics/.._.._x.txt"), "e\r\n");
}

// The break comes before a record, not after it, so the bytes start with an empty line and the
// last record has no line end.
TEST_F(LedgerFiles, FullHistoryRecordsStartWithALineBreak) {
  std::string bytes;
  store::add_full_history_record(bytes, "Bought.10.Wood.at.2.5.each(25gp).Balance:-25");
  store::add_full_history_record(bytes, store::reset_marker);
  EXPECT_EQ(bytes, "\r\nBought.10.Wood.at.2.5.each(25gp).Balance:-25\r\nBalance.Reset.to.0gp");
}

// A trade is recorded first so there is something to empty; the file must then remain, with no
// bytes in it.
TEST_F(LedgerFiles, EmptyingTheHistoryLeavesAnEmptyFile) {
  store::record_trade(drive, {}, "x", prices, "Wood");
  bool remade = false;
  ASSERT_TRUE(store::empty_history(drive, false, remade));
  EXPECT_TRUE(std::filesystem::exists(dir / "vindar/ostrel/history.txt"));
  EXPECT_EQ(read_file(dir / "vindar/ostrel/history.txt"), "");
}

}  // namespace
