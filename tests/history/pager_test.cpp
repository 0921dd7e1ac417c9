// The full-history pager: pages of 23 records, the count of records not yet
// shown, and the closing prompt.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "history/ledger_fixture.h"
#include "store/disk.h"

namespace {

using namespace history_testing;

const std::string closing = "Press any key to return to the main menu";
std::string page_prompt(const std::string& left) { return "Press any key to view the next " + left + " items"; }

// Keys "3" and "3" open the pager, `keys` more keys answer its prompts, and
// "x" follows. Waits: 0 main menu, 1 history view, 2 on the pager.
int run_pager(HeadlessRun& run, double fullcount, int records, int keys) {
  run.write_main({0, 0, 0, 0, 0, fullcount});
  write_full_history(run, full_history_text(records));
  run.keys().keys("33");
  run.keys().keys(std::string(static_cast<std::size_t>(keys), ' '));
  run.keys().keys("x");
  return run.run();
}

// Rows [from, to] of `s` hold entries first, first + 1, ...
void expect_records(const console::Screen& s, int from, int to, int first) {
  for (int y = from; y <= to; ++y) EXPECT_EQ(row(s, y), entry(first + y - from)) << "row " << y;
}

TEST(FullHistoryPager, NoRecordsGiveTheClosingPromptOnRowTwoOnAClearedScreen) {
  for (double fullcount : {0.0, -3.0, -1e300}) {
    HeadlessRun run;
    EXPECT_EQ(run_pager(run, fullcount, 4, 1), 0);
    const console::Screen& s = run.wait(2);
    EXPECT_EQ(row(s, 1), "") << fullcount;
    EXPECT_EQ(row(s, 2), closing);
    for (int y = 3; y <= 25; ++y) EXPECT_EQ(row(s, y), "") << y;
    // The title line and the status line are cleared with the rest.
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(colours(s, y, 1, 80), (Colours{15, 0})) << y;
    EXPECT_EQ(row(run.wait(3), 2), "1. Buy");
  }
}

TEST(FullHistoryPager, APromptFollowsEveryTwentyThirdRecordEvenTheLast) {
  HeadlessRun run;
  run_pager(run, 23, 23, 2);
  const console::Screen& page = run.wait(2);
  expect_records(page, 1, 23, 1);
  EXPECT_EQ(row(page, 24), "");
  EXPECT_EQ(row(page, 25), page_prompt("0"));
  const console::Screen& end = run.wait(3);
  EXPECT_EQ(row(end, 22), page_prompt("0"));
  EXPECT_EQ(row(end, 23), "");
  EXPECT_EQ(row(end, 24), "");
  EXPECT_EQ(row(end, 25), closing);
  EXPECT_EQ(row(run.wait(4), 2), "1. Buy");
}

TEST(FullHistoryPager, PromptsCountTheRecordsNotYetShown) {
  HeadlessRun run;
  run_pager(run, 50, 50, 3);
  // Each page stands on rows 1 to 23, its prompt on row 25.
  expect_records(run.wait(2), 1, 23, 1);
  EXPECT_EQ(row(run.wait(2), 25), page_prompt("27"));
  expect_records(run.wait(3), 1, 23, 24);
  EXPECT_EQ(row(run.wait(3), 24), "");
  EXPECT_EQ(row(run.wait(3), 25), page_prompt("4"));
  const console::Screen& last = run.wait(4);
  expect_records(last, 20, 23, 47);
  EXPECT_EQ(row(last, 24), "");
  EXPECT_EQ(row(last, 25), closing);
  EXPECT_EQ(row(run.wait(5), 2), "1. Buy");
  EXPECT_FALSE(testing_support::exists(run.files().items));  // nothing saved
}

TEST(FullHistoryPager, RowsBeyondTheEndOfTheFileStayEmptyButCount) {
  HeadlessRun run;
  run_pager(run, 5, 3, 1);
  const console::Screen& s = run.wait(2);
  expect_records(s, 1, 3, 1);
  for (int y : {4, 5, 6}) EXPECT_EQ(row(s, y), "") << y;
  EXPECT_EQ(row(s, 7), closing);

  // A count past what any 16-bit counter holds, on a file of two records.
  HeadlessRun huge;
  EXPECT_EQ(run_pager(huge, 1e300, 2, 2), 0);  // the script ends at the fourth prompt
  expect_records(huge.wait(2), 1, 2, 1);
  EXPECT_EQ(row(huge.wait(2), 3), "");
  EXPECT_EQ(row(huge.wait(2), 25), page_prompt("9223372036854775784"));
  EXPECT_EQ(row(huge.wait(3), 25), page_prompt("9223372036854775761"));
  EXPECT_EQ(row(huge.wait(4), 25), page_prompt("9223372036854775738"));

  // A fraction is dropped.
  HeadlessRun part;
  run_pager(part, 2.9, 5, 1);
  expect_records(part.wait(2), 1, 2, 1);
  EXPECT_EQ(row(part.wait(2), 3), "");
  EXPECT_EQ(row(part.wait(2), 4), closing);
}

TEST(FullHistoryPager, ShowsARecordLongerThanItsRowWhole) {
  HeadlessRun run;
  run.write_main({0, 0, 0, 0, 0, 2});
  const std::string edited(5000, 'R');
  write_full_history(run, "\r\n" + edited + "\r\n" + entry(1));
  run.keys().keys("33 x");
  run.run();
  const console::Screen& s = run.wait(2);
  EXPECT_EQ(row(s, 21), std::string(80, 'R'));
  EXPECT_EQ(row(s, 22), std::string(5000 % 80, 'R'));
  EXPECT_EQ(row(s, 23), entry(1));
  EXPECT_EQ(row(s, 24), "");
  EXPECT_EQ(row(s, 25), closing);
}

// Counts the bytes read from the disk.
class CountingDisk : public store::Disk {
 public:
  ssize_t read(int fd, void* buf, std::size_t n) override {
    const ssize_t got = Disk::read(fd, buf, n);
    if (got > 0) bytes += static_cast<std::size_t>(got);
    return got;
  }
  std::size_t bytes = 0;
};

TEST(FullHistoryPager, ReadsTheFileOnlyAsFarAsItHasShownIt) {
  HeadlessRun run;
  CountingDisk disk;
  run.drive().disk = &disk;
  constexpr int records = 100000;
  run_pager(run, records, records, 0);  // the script ends at the second page prompt
  ASSERT_GT(read_file(run.files().full_history).size(), 4000000u);
  EXPECT_EQ(row(run.last(), 25), page_prompt("99954"));
  // The main file, the item file and two pages: a few buffers' worth.
  EXPECT_LT(disk.bytes, 32u * 1024);
}

}  // namespace
