// The history view: its rows, the warning, the prompts and its keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "history/ledger_fixture.h"

namespace {

using namespace history_testing;

constexpr const char* warning = "History is too big, please press 'c'";

// Short entries, so that the warning and the first entry share row 2.
std::string short_entry(int n) { return store::history_entry("Sold.", n, "Oak", 1, n, n); }

TEST(HistoryView, ListsEntriesWithTheWarningFromNineteenOn) {
  struct Case {
    double histcount;
    int in_file;  // entries the history file holds; -1: no history file
    int listed;
    bool warned;
  };
  const Case cases[] = {
      {0, 0, 0, false},    {18, 18, 18, false}, {19, 19, 18, true}, {30, 30, 18, true},
      {3, -1, 3, false},   // rows of a missing file stay empty
      {5, 2, 5, false},    // rows beyond the end of the file stay empty
      {-5, 3, 0, false},   {2.7, 3, 2, false}, {18.5, 20, 18, false}, {1e300, 20, 18, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "histcount " << c.histcount << ", " << c.in_file << " in the file");
    HeadlessRun run;
    run.write_main({0, 0, 0, c.histcount});
    if (c.in_file >= 0) {
      std::string text;
      for (int n = 1; n <= c.in_file; ++n) text += short_entry(n) + "\r\n";
      write_history(run, text);
    }
    const std::string saved = read_file(run.files().main);
    run.keys().keys("3xx");
    EXPECT_EQ(run.run(), 0);

    std::vector<std::string> want;
    for (int n = 1; n <= c.listed; ++n) want.push_back(n <= c.in_file ? short_entry(n) : "");
    if (c.warned) want.front() = warning + want.front();
    want.push_back("");
    for (const char* p : prompts) want.push_back(p);
    while (want.size() < 23) want.push_back("");  // rows 2 to 24

    const console::Screen& menu = run.wait(0);
    const console::Screen& view = run.wait(1);
    for (int y = 2; y <= 24; ++y) EXPECT_EQ(row(view, y), want[y - 2]) << "row " << y;
    if (c.warned) {
      EXPECT_EQ(colours(view, 2, 1, 36), (Colours{12, 0}));
      EXPECT_EQ(colours(view, 2, 37, 80), (Colours{15, 0}));
    }
    for (int y = c.warned ? 3 : 2; y <= 24; ++y) EXPECT_EQ(colours(view, y, 1, 80), (Colours{15, 0})) << y;
    // The title line and the status line keep what the main menu drew.
    for (int y : {1, 25})
      for (int x = 1; x <= 80; ++x) ASSERT_EQ(view.at(x, y), menu.at(x, y)) << x << "," << y;

    // "x" goes back to the main menu without saving: the count stays.
    EXPECT_EQ(row(run.wait(2), 2), "1. Buy");
    EXPECT_EQ(read_file(run.files().main), saved);
  }
}

TEST(HistoryView, EndsInsideItsWindowWhenTheWarningAndFirstEntryRunPastTheRow) {
  HeadlessRun run;
  run.write_main({0, 0, 0, 19});
  const std::string e49 = "Sold." + std::string(44, '9');  // as long as the view's own buffer holds
  std::string text;
  for (int n = 0; n < 19; ++n) text += e49 + "\r\n";
  write_history(run, text);
  run.keys().keys("3xx");
  run.run();
  const console::Screen& view = run.wait(1);
  EXPECT_EQ(row(view, 2), warning + e49.substr(0, 44));
  EXPECT_EQ(row(view, 3), e49.substr(44));
  EXPECT_EQ(row(view, 20), e49);
  EXPECT_EQ(row(view, 22), prompts[0]);
  EXPECT_EQ(row(view, 24), prompts[2]);
  EXPECT_EQ(row(view, 1), row(run.wait(0), 1));  // nothing scrolled
}

TEST(HistoryView, ShowsAnEntryLongerThanItsRowWhole) {
  HeadlessRun run;
  // The longest entry the buy screen writes: 113 characters.
  const std::string longest = store::history_entry("Bought.", -12345678.123456, "ABCDEFGHIJKLMNOPQRS",
                                                   -12345678.123456, -12345678.123456, -12345678.123456);
  ASSERT_EQ(longest.size(), 113u);
  // And one a hand edit made, longer than any read buffer.
  const std::string edited(5000, 'E');
  run.write_main({0, 0, 0, 3});
  write_history(run, longest + "\r\n" + edited + "\r\n" + short_entry(1) + "\r\n");
  run.keys().keys("3xx");
  run.run();
  const console::Screen& view = run.wait(1);
  // 5000 characters scroll the whole screen, as all text does; the last rows
  // show that the edited entry was read whole and the next one after it.
  EXPECT_EQ(row(view, 19), std::string(80, 'E'));
  EXPECT_EQ(row(view, 20), std::string(5000 % 80, 'E'));
  EXPECT_EQ(row(view, 21), short_entry(1));
  EXPECT_EQ(row(view, 22), "");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(row(view, 23 + i), prompts[i]);

  HeadlessRun two;
  two.write_main({0, 0, 0, 2});
  write_history(two, longest + "\r\n" + longest + "\r\n");
  two.keys().keys("3xx");
  two.run();
  const console::Screen& s = two.wait(1);
  for (int y : {2, 4}) {
    EXPECT_EQ(row(s, y), longest.substr(0, 80));
    EXPECT_EQ(row(s, y + 1), longest.substr(80));
  }
  EXPECT_EQ(row(s, 6), "");
  EXPECT_EQ(row(s, 7), prompts[0]);
}

TEST(HistoryView, SmallXReturnsAndEveryKeyOutsideTheTableEndsTheProgram) {
  for (const int key : {'x', 'X'}) {
    HeadlessRun run;
    run.write_main({0, 0, -5, 2});
    write_history(run, short_entry(1) + "\r\n" + short_entry(2) + "\r\n");
    run.keys().keys("3");
    run.keys().key(key);
    run.keys().keys("x");
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(row(run.wait(2), 2), "1. Buy") << char(key);
    EXPECT_TRUE(run.keys().exhausted());
    EXPECT_FALSE(testing_support::exists(run.files().items)) << "nothing saved";
  }
  const int others[] = {'C', 'q', '1', '<', console::key::enter, console::key::escape, console::key::none, 0xE4};
  for (const int key : others) {
    SCOPED_TRACE(key);
    HeadlessRun run;
    run.write_main({0, 0, -5, 2});
    write_history(run, short_entry(1) + "\r\n" + short_entry(2) + "\r\n");
    const std::string saved = read_file(run.files().main);
    run.keys().keys("3");
    run.keys().key(key);
    run.keys().keys("x");  // never read: the program has ended
    EXPECT_EQ(run.run(), 0);
    EXPECT_FALSE(run.keys().exhausted());
    const console::Screen& view = run.wait(1);
    const console::Screen& after = run.final_screen();
    for (int y = 2; y <= 24; ++y) {
      EXPECT_EQ(row(after, y), "") << y;
      EXPECT_EQ(colours(after, y, 1, 80), (Colours{15, 0})) << y;
    }
    for (int y : {1, 25})
      for (int x = 1; x <= 80; ++x) ASSERT_EQ(after.at(x, y), view.at(x, y));
    EXPECT_EQ(after.cursor, (console::Cursor{1, 2}));
    EXPECT_EQ(read_file(run.files().main), saved);
    EXPECT_FALSE(testing_support::exists(run.files().full_history));
  }
}

}  // namespace
