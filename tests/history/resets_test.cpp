// The history-and-balance reset from the main menu ("<") and the full reset
// (">"), which also installs the data files.
#include <gtest/gtest.h>

#include <string>

#include "history/ledger_fixture.h"

namespace {

using namespace history_testing;

// The main file's bytes for these counters, with 7 in slot 100, a slot no
// operation changes.
std::string table(std::initializer_list<double> counters) {
  // Slots past the given counters stay 0. In order the counters are the two prices, balance,
  // histcount, copiedflag, fullcount and pendingcount.
  store::Prices p{};
  std::size_t i = 0;
  for (double v : counters) p[i++] = v;
  // Compared with the whole file, this slot exposes a reset that rebuilds the table from zeros
  // instead of changing its own slots.
  p[100] = 7;
  return store::main_file_text(p);
}

TEST(HistoryReset, ShowsHistoryClearedUnderTheMenuAndKeepsPendingCount) {
  HeadlessRun run;
  write_file(run.files().main, table({4, 5, -20, 3, 0, 2, 3}));
  run.write_items("Oak");
  write_history(run, history_text(3));
  write_full_history(run, marker);
  // The space answers the report's wait, so wait 0 is the menu, 1 the report and 2 the menu again.
  run.keys().keys("< x");
  EXPECT_EQ(run.run(), 0);

  const console::Screen& menu = run.wait(0);
  const console::Screen& report = run.wait(1);
  for (int y = 1; y <= 25; ++y) {
    // Only the message row may differ from the menu drawn before the key.
    if (y == 10) continue;
    EXPECT_EQ(row(report, y), row(menu, y)) << y;
  }
  EXPECT_EQ(row(report, 10), "History Cleared");
  EXPECT_EQ(colours(report, 10, 1, 80), (Colours{15, 0}));
  EXPECT_EQ(row(run.wait(2), 25).substr(0, 14), "Balance: 0 ; 0");

  // The three entries are dropped, not copied: a marker alone is appended.
  EXPECT_EQ(full_history(run), marker + marker);
  ASSERT_TRUE(testing_support::exists(run.files().history));
  EXPECT_EQ(read_file(run.files().history), "");
  // fullcount goes from 2 to 3 for the marker. pendingcount stays 3 although histcount is 0, and
  // the next copy adds it to fullcount.
  EXPECT_EQ(read_file(run.files().main), table({4, 5, 0, 0, 0, 3, 3}));
  EXPECT_EQ(read_file(run.files().items), "Oak");
}

TEST(HistoryReset, CopiedFlagChoosesTheReport) {
  struct Case {
    const char* flag;
    bool copy_report;
    const char* saved;
  };
  // Only a flag of exactly 1 gives the copy report and is zeroed; 2 and 0.5 give the plain message
  // and are saved unchanged.
  for (const Case& c : {Case{"1", true, "0"}, Case{"2", false, "2"}, Case{"0.5", false, "0.5"}}) {
    SCOPED_TRACE(c.flag);
    HeadlessRun run;
    write_file(run.files().main, main_lines({"0", "0", "-1", "0", c.flag, "0", "0"}));
    run.keys().keys("< x");
    run.run();
    const console::Screen& s = run.wait(1);
    if (c.copy_report) {
      // Cleared on the window in force, the main menu's.
      EXPECT_EQ(row(s, 2).substr(0, 31), "'C:\\vindar\\ostrel\\history.txt' ");
      EXPECT_EQ(row(s, 4), "'C:\\vindar\\ostrel\\history.txt' was also cleared.");
      // The copy made from the history view blanks this row; here it keeps what the menu drew.
      EXPECT_EQ(row(s, 24), row(run.wait(0), 24));
    } else {
      EXPECT_EQ(row(s, 2), "1. Buy");
      EXPECT_EQ(row(s, 10), "History Cleared");
    }
    EXPECT_EQ(read_file(run.files().main), main_lines({"0", "0", "0", "0", c.saved, "1", "0"}));
  }
}

TEST(HistoryReset, IsSavedBeforeItsReportWaits) {
  // The program ends at the report (a hang-up): the table agrees with the
  // files the reset has already changed.
  HeadlessRun run;
  write_file(run.files().main, main_lines({"0", "0", "-1", "2", "0", "4", "2"}));
  write_history(run, history_text(2));
  // With no key left for the report's wait the run stops there, so a save placed after the wait
  // would be missed.
  run.keys().keys("<");
  run.run();
  EXPECT_EQ(row(run.last(), 10), "History Cleared");
  EXPECT_EQ(full_history(run), marker);
  EXPECT_EQ(read_file(run.files().main), main_lines({"0", "0", "0", "0", "0", "5", "2"}));
}

TEST(FullReset, OnAnEmptyDataDirectoryCreatesTheFourDataFiles) {
  HeadlessRun run;
  // No key stands between the two: "x" must reach the main menu directly.
  run.keys().keys(">x");
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.keys().wait_count(), 2u);  // no message, no wait
  ASSERT_TRUE(testing_support::exists(run.files().history));
  EXPECT_EQ(read_file(run.files().history), "");
  EXPECT_EQ(full_history(run), marker);
  // The marker counts as a record, so fullcount starts at 1.
  EXPECT_EQ(read_file(run.files().main), main_lines({"0", "0", "0", "0", "0", "1"}));
  EXPECT_EQ(read_file(run.files().items), "Nothing");
  EXPECT_EQ(row(run.wait(1), 1), "B: Nothing at 0 - S: Nothing at 0");
}

TEST(FullReset, ZeroesPricesBalanceAndHistoryAndKeepsTheRest) {
  HeadlessRun run;
  write_file(run.files().main, table({4, 5, -20, 3, 0, 2, 3}));
  run.write_items("Oak");
  write_history(run, history_text(3));
  write_full_history(run, full_history_text(2));
  const std::string log = run.files().log_dir + "/Oak.txt";
  write_file(log, history_text(3));
  // After the reset, "3" opens the history view at wait 2, then one "x" leaves it and the other
  // ends the program.
  run.keys().keys(">3xx");
  EXPECT_EQ(run.run(), 0);

  // fullcount is 2 + 1 for the marker; pendingcount and slot 100 survive even the full reset.
  EXPECT_EQ(read_file(run.files().main), table({0, 0, 0, 0, 0, 3, 3}));
  EXPECT_EQ(read_file(run.files().items), "Nothing");
  EXPECT_EQ(read_file(run.files().history), "");
  EXPECT_EQ(full_history(run), full_history_text(2) + marker);
  EXPECT_EQ(read_file(log), history_text(3));
  // The history view then lists no entries.
  EXPECT_EQ(row(run.wait(2), 2), "");
  // The prompts follow the entries and one blank row, so with none listed they start on row 3.
  EXPECT_EQ(row(run.wait(2), 3), prompts[0]);
}

}  // namespace
