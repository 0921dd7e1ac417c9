/*
 * Runs the whole program on scripted keys and checks the main menu as it stood each time the
 * program waited for a key, as well as the screen and files it leaves behind. Each run gets its
 * data files first, then its keys, then run(); only after that do wait(i) and final_screen() have
 * something to show. Key scripts end in "x", which leaves the menu. The last test counts open
 * descriptors instead of looking at screens.
 */
#include "cycle/menu.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/headless_session.h"

namespace {

using testing_support::Colours;
using testing_support::colours;
using testing_support::HeadlessRun;
using testing_support::row;

constexpr const char* menu_rows[] = {
    "1. Buy", "2. Sell", "3. History / Manage", "4. Change Item", "<. Reset History and Balance",
    ">. Reset Everything or Install Core", "x. Exit",
};

TEST(MainMenu, FirstStartDrawsEveryLine) {
  HeadlessRun run;
  run.keys().keys("x");
  EXPECT_EQ(run.run(), 0);
  const console::Screen& s = run.wait(0);

  EXPECT_EQ(row(s, 1), "B:  at 0 - S:  at 0");
  // colours() takes the row first and then the first and last column, while at() takes the column
  // first.
  EXPECT_EQ(colours(s, 1, 1, 6), (Colours{0, 7}));
  EXPECT_EQ(colours(s, 1, 8, 8), (Colours{14, 7}));
  EXPECT_EQ(colours(s, 1, 9, 18), (Colours{0, 7}));
  EXPECT_EQ(colours(s, 1, 19, 80), (Colours{14, 7}));

  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(row(s, 2 + i), menu_rows[i]);
    EXPECT_EQ(colours(s, 2 + i, 1, 80), (Colours{15, 0}));
  }
  for (int y = 9; y <= 23; ++y) EXPECT_EQ(row(s, y), "") << y;
  EXPECT_EQ(colours(s, 9, 1, 80), (Colours{15, 0}));

  EXPECT_EQ(row(s, 24), "Tip: Go to 'C:\\OSTREL\\SPECIFIC' to see individual items.");
  EXPECT_EQ(colours(s, 24, 1, 80), (Colours{15, 0}));

  // The balance and its message fill 34 columns, and 20 spaces bring the version text to column
  // 55.
  EXPECT_EQ(row(s, 25), "Balance: 0 ; Change the Sell Price" + std::string(20, ' ') + "Quorvane v1.4.13-v1ndar");
  EXPECT_EQ(colours(s, 25, 1, 9), (Colours{0, 7}));
  EXPECT_EQ(colours(s, 25, 10, 10), (Colours{4, 7}));
  EXPECT_EQ(colours(s, 25, 11, 13), (Colours{0, 7}));
  EXPECT_EQ(colours(s, 25, 14, 54), (Colours{4, 7}));
  EXPECT_EQ(colours(s, 25, 55, 66), (Colours{0, 7}));
  EXPECT_EQ(colours(s, 25, 67, 70), (Colours{9, 7}));
  EXPECT_EQ(colours(s, 25, 71, 80), (Colours{0, 7}));

  EXPECT_EQ(s.cursor, (console::Cursor{1, 10}));
}

TEST(MainMenu, StatusLineShowsBalanceAndBreakEven) {
  struct Case {
    double balance, sellprice;
    const char* text;
    int balance_colour;
    int tail_colour;  // colour of the text after " ; ", -1 when there is none
  };
  // The number after the semicolon is the balance owed divided by the sell price: 50 / 10 gives 5,
  // 50 / -10 gives -5, 13 / 3 gives 4.333333. A balance above 0 has no such part, and a sell price
  // of 0 shows a message instead of dividing.
  const Case cases[] = {
      {-50, 10, "Balance: -50 ; 5", 4, 2},
      {0, 10, "Balance: 0 ; 0", 4, 2},
      {-50, -10, "Balance: -50 ; -5", 4, 2},
      {0.01, 10, "Balance: 0.01", 2, -1},
      {0, 0, "Balance: 0 ; Change the Sell Price", 4, 4},
      {-13, 3, "Balance: -13 ; 4.333333", 4, 2},
  };
  for (const Case& c : cases) {
    HeadlessRun run;
    run.write_main({0, c.sellprice, c.balance});
    run.keys().keys("x");
    run.run();
    const console::Screen& s = run.wait(0);
    // Column 55 starts the version text, so the first 54 columns hold just the balance part and
    // its padding, which the next line strips.
    const std::string line = row(s, 25).substr(0, 54);
    EXPECT_EQ(line.substr(0, line.find_last_not_of(' ') + 1), c.text);
    EXPECT_EQ(s.at(10, 25).fg, c.balance_colour) << c.text;
    const std::string text = c.text;
    if (c.tail_colour >= 0) {
      // find() counts from 0 and columns from 1. In "Balance: 0 ; 0" it returns 10, so the
      // separator takes columns 11 to 13 and the number starts at 14.
      const int semi = static_cast<int>(text.find(" ; ")) + 1;
      EXPECT_EQ(colours(s, 25, semi, semi + 2), (Colours{0, 7})) << c.text;
      EXPECT_EQ(s.at(semi + 3, 25).fg, c.tail_colour) << c.text;
    } else {
      EXPECT_EQ(colours(s, 25, 10, 54), (Colours{2, 7})) << c.text;
    }
  }
}

TEST(MainMenu, PriceColourFollowsTheComparison) {
  struct Case {
    double buy, sell;
    int colour;
  };
  // Equal prices give 14, a higher sell price 2 and a higher buy price 12.
  for (const Case& c : {Case{5, 5, 14}, Case{4, 5, 2}, Case{6, 5, 12}}) {
    HeadlessRun run;
    run.write_main({c.buy, c.sell});
    run.write_items("Wood");
    run.keys().keys("x");
    run.run();
    const console::Screen& s = run.wait(0);
    const std::string title = row(s, 1);
    EXPECT_EQ(title, "B: Wood at " + std::to_string(static_cast<int>(c.buy)) + " - S: Wood at " +
                         std::to_string(static_cast<int>(c.sell)));
    // "B: Wood at " is 11 characters long, so the one-digit buy price is in column 12 and the sell
    // price in the title's last column.
    EXPECT_EQ(s.at(12, 1).fg, c.colour);
    EXPECT_EQ(s.at(13, 1).fg, 0);  // " - S: " is black again
    EXPECT_EQ(s.at(static_cast<int>(title.size()), 1).fg, c.colour);
  }
}

TEST(MainMenu, LongTitleRunsOntoRowTwoWhereTheMenuClearsIt) {
  HeadlessRun run;
  run.write_main({-12345678.123456, 1.234568e+08});
  run.write_items("ABCDEFGHIJKLMNOPQRS");
  run.keys().keys("x");
  run.run();
  const console::Screen& s = run.wait(0);
  // Exactly 80 characters. The remaining "+08" of the sell price wraps onto row 2, where drawing
  // the menu wipes it.
  EXPECT_EQ(row(s, 1), "B: ABCDEFGHIJKLMNOPQRS at -12345678.123456 - S: ABCDEFGHIJKLMNOPQRS at 1.234568e");
  EXPECT_EQ(row(s, 2), "1. Buy");
}

TEST(MainMenu, ExitBlanksTheMenuAreaAndKeepsTheRest) {
  HeadlessRun run;
  run.write_main({1, 2, 3});
  const std::string saved = testing_support::read_file(run.files().main);
  run.keys().keys("x");
  EXPECT_EQ(run.run(), 0);
  const console::Screen& before = run.wait(0);
  const console::Screen& after = run.final_screen();
  for (int y = 2; y <= 23; ++y) {
    EXPECT_EQ(row(after, y), "");
    EXPECT_EQ(colours(after, y, 1, 80), (Colours{15, 0}));
  }
  // These rows lie outside the cleared area, so both characters and colours must be unchanged.
  for (int y : {1, 24, 25})
    for (int x = 1; x <= 80; ++x) EXPECT_EQ(after.at(x, y), before.at(x, y));
  EXPECT_EQ(after.cursor, (console::Cursor{1, 2}));
  EXPECT_EQ(testing_support::read_file(run.files().main), saved);  // nothing saved
  EXPECT_FALSE(testing_support::exists(run.files().items));
  EXPECT_TRUE(run.keys().exhausted());
}

TEST(MainMenu, KeysOutsideTheTableStartUpAgain) {
  HeadlessRun run;
  run.write_main({1, 2, 3});
  run.keys().keys("X");
  run.keys().key(13);
  run.keys().key(27);
  run.keys().key(0);
  run.keys().keys("05x");
  EXPECT_EQ(run.run(), 0);
  // Six keys the menu doesn't know and the final x, one wait for each. The menu must look the same
  // every time.
  ASSERT_EQ(run.keys().waits().size(), 7u);
  for (std::size_t i = 1; i < 7; ++i) EXPECT_EQ(run.wait(i), run.wait(0)) << i;
  EXPECT_TRUE(run.keys().exhausted());
}

TEST(MainMenu, TenThousandPassesEndNormally) {
  HeadlessRun run;
  // With recording off the number of waits is still counted, and that is what the last check uses.
  run.keys().record(false);
  for (int i = 0; i < 10000; ++i) run.keys().keys("5");
  run.keys().keys("x");
  EXPECT_EQ(run.run(), 0);
  EXPECT_TRUE(run.keys().exhausted());
  EXPECT_EQ(run.keys().wait_count(), 10001u);
}

}  // namespace

// Every action opens files; none may keep one open after it has returned.
TEST(MainMenu, ALongRunOfEveryActionLeavesNoDescriptorOpen) {
  // Listing the directory opens a descriptor of its own. It is counted in both calls, so it
  // cancels out in the comparison.
  const auto open_descriptors = [] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  HeadlessRun run;
  run.keys().record(false);
  // Taken after the run object is built, so anything that opened for itself belongs to the
  // baseline.
  const std::size_t before = open_descriptors();
  for (int pass = 0; pass < 20; ++pass) {
    run.keys().keys("11");  // the buy screen, money and quantity...
    run.keys().type("10 4");
    run.keys().keys("2");    // ...recorded
    run.keys().keys("3x");   // the history view
    run.keys().keys("33 ");  // the pager and its closing prompt
    run.keys().keys("4");    // the item change
    run.keys().type("Oak");
    run.keys().keys("< ");   // the history-and-balance reset
    run.keys().keys("3c ");  // a copy
    run.keys().keys(">");    // the full reset
  }
  run.keys().keys("x");
  EXPECT_EQ(run.run(), 0);
  // Guards the comparison below: if a pass had gone astray and left keys unread, the later actions
  // would not have run.
  EXPECT_TRUE(run.keys().exhausted());
  EXPECT_EQ(open_descriptors(), before);
}
