// The copy to full history, key "c" of the history view, and the
// history-and-balance reset that ends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "history/ledger_fixture.h"
#include "trade/trade_script.h"

namespace {

using namespace history_testing;

const std::string report_first = "'C:\\vindar\\ostrel\\history.txt' was copied over to 'C:\\vindar\\ostrel\\fullhist.txt'";
const std::string report_second = "'C:\\vindar\\ostrel\\history.txt' was also cleared.";

// Main menu "3", view "c", a key at the report, then "x" at the main menu.
// Waits: 0 main menu, 1 view, 2 report, 3 main menu.
void copy_and_exit(HeadlessRun& run) {
  run.keys().keys("3c x");
  EXPECT_EQ(run.run(), 0);
  EXPECT_TRUE(run.keys().exhausted());
}

void expect_copy_report(const HeadlessRun& run) {
  const console::Screen& s = run.wait(2);
  // The first line is 81 characters: its closing quote wraps onto row 3.
  EXPECT_EQ(row(s, 2), report_first.substr(0, 80));
  EXPECT_EQ(row(s, 3), "'");
  EXPECT_EQ(row(s, 4), report_second);
  for (int y = 5; y <= 24; ++y) EXPECT_EQ(row(s, y), "") << y;
  for (int y = 2; y <= 24; ++y) EXPECT_EQ(colours(s, y, 1, 80), (Colours{15, 0})) << y;
  for (int y : {1, 25})
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(s.at(x, y), run.wait(0).at(x, y));
}

TEST(CopyToFullHistory, AppendsEachEntryAsARecordThenTheResetMarker) {
  HeadlessRun run;
  write_file(run.files().main, main_lines({"2.5", "3", "-13", "2", "0", "0", "2"}));
  run.write_items("Wood");
  write_history(run, "Bought.10.Wood.at.2.5.each(25gp).Balance:-25\r\nSold.4.Wood.at.3.each(12gp).Balance:-13\r\n");
  copy_and_exit(run);

  EXPECT_EQ(full_history(run),
            "\r\nBought.10.Wood.at.2.5.each(25gp).Balance:-25\r\nSold.4.Wood.at.3.each(12gp).Balance:-13"
            "\r\nBalance.Reset.to.0gp");
  ASSERT_TRUE(testing_support::exists(run.files().history));
  EXPECT_EQ(read_file(run.files().history), "");
  // Balance, histcount, copiedflag and pendingcount 0; fullcount 0 + 2 + 1.
  EXPECT_EQ(read_file(run.files().main), main_lines({"2.5", "3", "0", "0", "0", "3", "0"}));
  EXPECT_EQ(read_file(run.files().items), "Wood");

  expect_copy_report(run);
  EXPECT_EQ(row(run.wait(3), 25).substr(0, 14), "Balance: 0 ; 0");
}

TEST(CopyToFullHistory, CopiesEveryCountedEntryNotOnlyTheEighteenShown) {
  HeadlessRun run;
  write_file(run.files().main, main_lines({"1", "2", "-62.5", "25", "0", "1", "25"}));
  write_history(run, history_text(25));
  write_full_history(run, marker);
  copy_and_exit(run);

  // The warning and the first entry take rows 2 and 3, the 18th entry row 20.
  EXPECT_EQ(row(run.wait(1), 20), entry(18));
  EXPECT_EQ(row(run.wait(1), 21), "");
  EXPECT_EQ(full_history(run), marker + full_history_text(25) + marker);
  EXPECT_EQ(read_file(run.files().history), "");
  EXPECT_EQ(read_file(run.files().main), main_lines({"1", "2", "0", "0", "0", "27", "0"}));
  expect_copy_report(run);
}

TEST(CopyToFullHistory, AppendsOnlyTheEntriesTheFileHoldsAndCountsAsTheTableSays) {
  struct Case {
    const char* histcount;
    int in_file;  // -1: no history file
    const char* fullcount;
    const char* pendingcount;
    const char* fullcount_after;  // raised by pendingcount and the marker
  };
  const Case cases[] = {
      // Two trades whose entries a reset discarded are still pending: the
      // marker alone is appended, and the copy report shows all the same.
      {"0", 0, "3", "2", "6"},
      // A count far past the file copies what the file holds, and no bare
      // line breaks for the rest.
      {"1000000000", 3, "10", "3", "14"},
      {"1e+300", 3, "10", "3", "14"},
      {"5", -1, "10", "3", "14"},
      {"4", 2, "10", "3", "14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.histcount);
    HeadlessRun run;
    write_file(run.files().main, main_lines({"0", "0", "-7.5", c.histcount, "0", c.fullcount, c.pendingcount}));
    if (c.in_file >= 0) write_history(run, history_text(c.in_file));
    copy_and_exit(run);
    EXPECT_EQ(full_history(run), full_history_text(c.in_file) + marker);
    EXPECT_EQ(read_file(run.files().history), "");
    EXPECT_EQ(read_file(run.files().main), main_lines({"0", "0", "0", "0", "0", c.fullcount_after, "0"}));
    expect_copy_report(run);
  }
}

TEST(CopyToFullHistory, CopiesOnlyWhatTheHistoryFileHeldWhenItBegan) {
  // The history file is a link to the full-history file: the copy appends
  // to the file it reads, and must not read its own records back.
  HeadlessRun run;
  write_file(run.files().main, main_lines({"0", "0", "0", "1e+09", "0", "0", "0"}));
  const std::string held = history_text(3000);  // more than one append's worth
  write_full_history(run, held);
  std::filesystem::create_symlink(run.files().full_history, run.files().history);
  copy_and_exit(run);
  EXPECT_EQ(full_history(run), held + full_history_text(3000) + marker);
  EXPECT_EQ(read_file(run.files().history), "");
}

TEST(CopyToFullHistory, ReadsEachEntryWholeWhateverItsLength) {
  HeadlessRun run;
  const std::string edited = "Sold." + std::string(9000, '7');  // longer than any read buffer
  write_file(run.files().main, main_lines({"0", "0", "0", "3", "0", "0", "3"}));
  write_history(run, "  " + entry(1) + "\r\n" + edited + "\r\n\r\n" + entry(2) + "\r\n");
  copy_and_exit(run);
  EXPECT_EQ(full_history(run), "\r\n" + entry(1) + "\r\n" + edited + "\r\n" + entry(2) + marker);
}

TEST(CopyToFullHistory, CountsEveryPendingTradeAndEveryMarker) {
  // Four trades, "<", two more trades, then a copy.
  HeadlessRun run;
  testing_support::Script script(run);
  const auto trade = [&] {
    script.keys("11");
    script.type("10");
    script.type("2");
    script.keys("2");
  };
  for (int i = 0; i < 4; ++i) trade();
  script.keys("< ");
  for (int i = 0; i < 2; ++i) trade();
  script.keys("3c x");
  EXPECT_EQ(run.run(), 0);
  EXPECT_TRUE(run.keys().exhausted());

  // The file gains 4 records while fullcount rises by 8 (1, then 6, then 1).
  const std::string after_reset_1 = store::history_entry("Bought.", 2, "", 5, 10, -10);
  const std::string after_reset_2 = store::history_entry("Bought.", 2, "", 5, 10, -20);
  EXPECT_EQ(full_history(run), marker + "\r\n" + after_reset_1 + "\r\n" + after_reset_2 + marker);
  const store::Prices saved = run.saved_prices();
  EXPECT_EQ(saved[store::slot::fullcount], 8);
  EXPECT_EQ(saved[store::slot::pendingcount], 0);
  EXPECT_EQ(saved[store::slot::histcount], 0);
  EXPECT_EQ(saved[store::slot::balance], 0);
  EXPECT_EQ(saved[store::slot::copiedflag], 0);
}

}  // namespace

namespace {

TEST(CopyToFullHistory, KeepsTheHistoryWhenTheFullHistoryCannotTakeIt) {
  // A full-history file that cannot be appended to (here a directory in its
  // place, as a full or write-protected disk would refuse it): the reset
  // would empty the only file that holds the entries, so nothing changes.
  HeadlessRun run;
  const std::string table = main_lines({"2.5", "3", "-13", "2", "0", "0", "2"});
  write_file(run.files().main, table);
  run.write_items("Wood");
  const std::string held = history_text(2);
  write_history(run, held);
  std::filesystem::create_directory(run.files().full_history);
  run.keys().keys("3cx");
  EXPECT_EQ(run.run(), 0);
  EXPECT_TRUE(run.keys().exhausted());

  EXPECT_EQ(read_file(run.files().history), held);
  EXPECT_EQ(read_file(run.files().main), table);
  // No report: the next key is read by the main menu.
  EXPECT_EQ(row(run.wait(2), 2), "1. Buy");
  EXPECT_EQ(row(run.wait(2), 25).substr(0, 13), "Balance: -13 ");
}

}  // namespace
