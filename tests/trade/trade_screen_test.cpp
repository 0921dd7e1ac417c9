#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "trade/trade_script.h"

namespace {

using testing_support::Colours;
using testing_support::colours;
using testing_support::exists;
using testing_support::HeadlessRun;
using testing_support::main_lines;
using testing_support::read_file;
using testing_support::row;
using testing_support::Script;
using testing_support::status_text;
using testing_support::write_file;

constexpr Colours grey{8, 0};
constexpr Colours white{15, 0};

// What tells the sell screen from the buy screen, as the user sees it.
struct Twin {
  const char* menu_key;
  const char* opening;  // start of row 10
  int total_colour;
  const char* first_choice;
  const char* money_prompt;
};
constexpr Twin twins[] = {
    {"1", "You are buying ", 12, "1. Enter Money Lost and Quantity", "Enter the money lost : "},
    {"2", "You are selling ", 10, "1. Enter Money Earnt and Quantity", "Enter the money earnt : "},
};

// Rows 10 to 15 as a screen draws them: `line` on row 10, `total` on row 11.
void expect_screen(const console::Screen& s, const Twin& t, const std::string& line, const std::string& total) {
  EXPECT_EQ(row(s, 10), t.opening + line);
  EXPECT_EQ(colours(s, 10, 1, 80), grey);
  EXPECT_EQ(row(s, 11), "The total is: " + total);
  EXPECT_EQ(colours(s, 11, 1, 14), grey);
  EXPECT_EQ(colours(s, 11, 15, 80), (Colours{t.total_colour, 0}));
  EXPECT_EQ(row(s, 12), "");
  EXPECT_EQ(row(s, 13), t.first_choice);
  EXPECT_EQ(row(s, 14), "2. Update (History and Price)");
  EXPECT_EQ(row(s, 15), "x. Return (Don't Save)");
  for (int y = 12; y <= 15; ++y) EXPECT_EQ(colours(s, y, 1, 80), grey) << y;
}

// Every cell of rows [from, to] of `a` and `b` is the same.
void expect_same_rows(const console::Screen& a, const console::Screen& b, int from, int to) {
  for (int y = from; y <= to; ++y)
    for (int x = 1; x <= console::columns; ++x) EXPECT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
}

TEST(TradeScreen, OpensAtTheStoredPriceAndOtherKeysOnlyRedraw) {
  for (const Twin& t : twins) {
    SCOPED_TRACE(t.opening);
    HeadlessRun run;
    run.write_main({2.5, 3});
    run.write_items("Wood");
    const std::string saved = read_file(run.files().main);
    Script script(run);
    script.keys(t.menu_key);
    const std::size_t opened = script.keys("X");
    script.key(13);
    script.key(0);  // an arrow key
    script.keys("3x");
    run.run();

    const console::Screen& s = run.wait(opened);
    expect_screen(s, t, std::string("0 Wood at ") + (t.menu_key[0] == '1' ? "2.5" : "3") + " each.", "0");
    for (int y = 16; y <= 23; ++y) {
      EXPECT_EQ(row(s, y), "") << y;
      EXPECT_EQ(colours(s, y, 1, 80), grey) << y;
    }
    EXPECT_EQ(s.cursor, (console::Cursor{23, 15}));
    // The title line, the menu's choices, the tip line and the status line stay.
    expect_same_rows(s, run.wait(0), 1, 9);
    expect_same_rows(s, run.wait(0), 24, 25);

    for (std::size_t i = opened + 1; i < script.next(); ++i) EXPECT_EQ(run.wait(i), s) << "wait " << i;
    EXPECT_EQ(run.last(), run.wait(0));  // "x": the main menu again, as it was
    EXPECT_EQ(read_file(run.files().main), saved);
  }
}

TEST(TradeScreen, PromptsForMoneyAndQuantityBelowTheChoices) {
  for (const Twin& t : twins) {
    SCOPED_TRACE(t.opening);
    HeadlessRun run;
    run.write_main({2, 3});
    run.write_items("Wood");
    Script script(run);
    script.keys(t.menu_key);
    const std::size_t drawn = script.keys("1");
    const std::size_t money = script.type("25");
    const std::size_t quantity = script.type("10");
    const std::size_t redrawn = script.keys("x");
    run.run();

    const int prompt = static_cast<int>(std::strlen(t.money_prompt));
    const console::Screen& m = run.wait(money);
    expect_same_rows(m, run.wait(drawn), 1, 16);
    EXPECT_EQ(row(m, 17) + " ", t.money_prompt);  // the row drops its trailing blank
    EXPECT_EQ(colours(m, 17, 1, prompt), grey);
    EXPECT_EQ(colours(m, 17, prompt + 1, 80), white);
    EXPECT_EQ(m.cursor, (console::Cursor{prompt + 1, 17}));

    // What is typed shows in white after the prompt.
    const console::Screen& echo = run.wait(money + 2);
    EXPECT_EQ(row(echo, 17), std::string(t.money_prompt) + "25");
    EXPECT_EQ(colours(echo, 17, prompt + 1, 80), white);

    const console::Screen& q = run.wait(quantity);
    EXPECT_EQ(row(q, 17), std::string(t.money_prompt) + "25");
    EXPECT_EQ(row(q, 18), "Enter how many Wood's :");
    EXPECT_EQ(colours(q, 18, 1, 24), grey);
    EXPECT_EQ(colours(q, 18, 25, 80), white);
    EXPECT_EQ(q.cursor, (console::Cursor{25, 18}));

    // The next drawing drops the prompts and shows the trade worked out.
    const console::Screen& r = run.wait(redrawn);
    expect_screen(r, t, "10 Wood at 2.5 each.", "25");
    for (int y = 16; y <= 23; ++y) EXPECT_EQ(row(r, y), "") << y;
    EXPECT_EQ(r.cursor, (console::Cursor{23, 15}));
  }
}

// Buying 10 Wood for 25, then selling 4 for 12, from a balance of 0.
TEST(TradeScreen, RecordsBothEntriesOfTheExample) {
  HeadlessRun run;
  run.write_main({2.5});
  run.write_items("Wood");
  Script script(run);
  script.keys("1");
  const std::size_t buy_opened = script.keys("1");
  script.type("25");
  script.type("10");
  const std::size_t bought = script.keys("2");
  const std::size_t between = script.keys("2");
  script.keys("1");
  script.type("12");
  script.type("4");
  const std::size_t sold = script.keys("2");
  run.run();

  expect_screen(run.wait(buy_opened), twins[0], "0 Wood at 2.5 each.", "0");
  expect_screen(run.wait(bought), twins[0], "10 Wood at 2.5 each.", "25");
  expect_screen(run.wait(between + 1), twins[1], "0 Wood at 0 each.", "0");
  expect_screen(run.wait(sold), twins[1], "4 Wood at 3 each.", "12");

  // Between the two: the purchase is saved and shown; no sell price yet.
  const console::Screen& m = run.wait(between);
  EXPECT_EQ(row(m, 1), "B: Wood at 2.5 - S: Wood at 0");
  EXPECT_EQ(m.at(12, 1).fg, 12);  // sell price below buy price
  EXPECT_EQ(status_text(m), "Balance: -25 ; Change the Sell Price");

  const std::string entries =
      "Bought.10.Wood.at.2.5.each(25gp).Balance:-25\r\n"
      "Sold.4.Wood.at.3.each(12gp).Balance:-13\r\n";
  const auto files = run.files();
  EXPECT_EQ(read_file(files.history), entries);
  EXPECT_EQ(read_file(files.log_dir + "/Wood.txt"), entries);
  EXPECT_EQ(read_file(files.main), main_lines({"2.5", "3", "-13", "2", "0", "0", "2"}));
  EXPECT_EQ(read_file(files.items), "Wood");

  const console::Screen& after = run.last();
  EXPECT_EQ(row(after, 1), "B: Wood at 2.5 - S: Wood at 3");
  EXPECT_EQ(colours(after, 1, 12, 14), (Colours{2, 7}));
  EXPECT_EQ(status_text(after), "Balance: -13 ; 4.333333");
  EXPECT_EQ(colours(after, 25, 10, 12), (Colours{4, 7}));
  EXPECT_EQ(colours(after, 25, 16, 23), (Colours{2, 7}));
}

// From a hand-written ledger (buy price 2, sell price 3, balance 100, 4
// entries in the history, 9 records in the full history, 1 pending): the keys
// after the screen's main menu key, the screen before the last of them, and
// what is kept.
TEST(TradeScreen, RecordRules) {
  struct Case {
    const char* what;
    const char* menu_key;
    std::string keys;  // "\r" ends a typed line
    const char* line;  // row 10 after the opening
    const char* total;
    const char* entry;                      // appended, with its line break; null: nothing
    std::vector<const char*> main;          // the main file's leading lines; empty: not saved
    const char* title;
  };
  const Case cases[] = {
      {"quantity 0 records nothing, stores the price and saves", "1", "2", "0 Wood at 2 each.", "0", nullptr,
       {"2", "3", "100", "4", "0", "9", "1"}, "B: Wood at 2 - S: Wood at 3"},
      {"quantity 0 on the sell screen", "2", "2", "0 Wood at 3 each.", "0", nullptr,
       {"2", "3", "100", "4", "0", "9", "1"}, "B: Wood at 2 - S: Wood at 3"},
      {"key 1 again with quantity 0 keeps the price", "1", "110\r4\r19\r0\r2", "0 Wood at 2.5 each.", "0",
       nullptr, {"2.5", "3", "100", "4", "0", "9", "1"}, "B: Wood at 2.5 - S: Wood at 3"},
      {"key 1 again replaces money and quantity", "1", "110\r4\r130\r10\r2", "10 Wood at 3 each.", "30",
       "Bought.10.Wood.at.3.each(30gp).Balance:70", {"3", "3", "70", "5", "0", "9", "2"},
       "B: Wood at 3 - S: Wood at 3"},
      {"x after key 1 saves nothing", "1", "110\r4\rx", "4 Wood at 2.5 each.", "10", nullptr, {},
       "B: Wood at 2 - S: Wood at 3"},
      {"x on the sell screen saves nothing", "2", "112\r4\rx", "4 Wood at 3 each.", "12", nullptr, {},
       "B: Wood at 2 - S: Wood at 3"},
      {"a negative quantity", "1", "110\r-4\r2", "-4 Wood at -2.5 each.", "10",
       "Bought.-4.Wood.at.-2.5.each(10gp).Balance:90", {"-2.5", "3", "90", "5", "0", "9", "2"},
       "B: Wood at -2.5 - S: Wood at 3"},
      {"money and quantity on one line", "1", "125 10\r2", "10 Wood at 2.5 each.", "25",
       "Bought.10.Wood.at.2.5.each(25gp).Balance:75", {"2.5", "3", "75", "5", "0", "9", "2"},
       "B: Wood at 2.5 - S: Wood at 3"},
      {"a non-number at the money prompt keeps the money and drops its line", "1", "1abc 7\r4\r2",
       "4 Wood at 0 each.", "0", "Bought.4.Wood.at.0.each(0gp).Balance:100", {"0", "3", "100", "5", "0", "9", "2"},
       "B: Wood at 0 - S: Wood at 3"},
      {"a non-number drops the rest of a line longer than the reader takes at once", "1",
       "1abc" + std::string(5000, 'z') + " 7\r4\r2", "4 Wood at 0 each.", "0",
       "Bought.4.Wood.at.0.each(0gp).Balance:100", {"0", "3", "100", "5", "0", "9", "2"},
       "B: Wood at 0 - S: Wood at 3"},
      {"a non-number at the quantity prompt keeps the quantity", "1", "110\r4\r19\rq\r2", "4 Wood at 2.25 each.",
       "9", "Bought.4.Wood.at.2.25.each(9gp).Balance:91", {"2.25", "3", "91", "5", "0", "9", "2"},
       "B: Wood at 2.25 - S: Wood at 3"},
      {"a sale adds its total", "2", "112\r4\r2", "4 Wood at 3 each.", "12",
       "Sold.4.Wood.at.3.each(12gp).Balance:112", {"2", "3", "112", "5", "0", "9", "2"},
       "B: Wood at 2 - S: Wood at 3"},
      {"money and quantity on one line at the sell screen", "2", "1-6 -2\r2", "-2 Wood at 3 each.", "-6",
       "Sold.-2.Wood.at.3.each(-6gp).Balance:94", {"2", "3", "94", "5", "0", "9", "2"},
       "B: Wood at 2 - S: Wood at 3"},
  };
  // Not in the form a save writes, so a save shows in the bytes.
  const std::string main_text = "2.00\r\n3\r\n100\r\n4\r\n0\r\n9\r\n1\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessRun run;
    const auto files = run.files();
    write_file(files.main, main_text);
    write_file(files.items, "Wood\r\n");
    run.keys().keys(c.menu_key);
    run.keys().keys(c.keys);
    run.run();

    const Twin& t = twins[c.menu_key[0] == '1' ? 0 : 1];
    expect_screen(run.wait(c.keys.size()), t, c.line, c.total);
    EXPECT_EQ(row(run.last(), 1), c.title);
    if (c.entry) {
      const std::string line = std::string(c.entry) + "\r\n";
      EXPECT_EQ(read_file(files.history), line);
      EXPECT_EQ(read_file(files.log_dir + "/Wood.txt"), line);
    } else {
      EXPECT_FALSE(exists(files.history));
      EXPECT_FALSE(exists(files.log_dir + "/Wood.txt"));
    }
    if (c.main.empty()) {
      EXPECT_EQ(read_file(files.main), main_text);
      EXPECT_EQ(read_file(files.items), "Wood\r\n");
    } else {
      EXPECT_EQ(read_file(files.main), main_lines(c.main));
      EXPECT_EQ(read_file(files.items), "Wood");
    }
  }
}

TEST(TradeScreen, EmptyItemNameStandsEmptyInTheEntryAndTheLogPath) {
  HeadlessRun run;
  run.write_main({2.5});
  Script script(run);
  script.keys("11");
  script.type("25");
  const std::size_t quantity = script.type("10");
  script.keys("2");
  run.run();

  EXPECT_EQ(row(run.wait(quantity), 18), "Enter how many 's :");
  const std::string entry = "Bought.10..at.2.5.each(25gp).Balance:-25\r\n";
  EXPECT_EQ(read_file(run.files().history), entry);
  EXPECT_EQ(read_file(run.files().log_dir + "/.txt"), entry);
  EXPECT_EQ(read_file(run.files().items), "");
}

// Records where the appends go and refuses those to one file, as a missing
// directory or a write-protected file would.
class AppendWatch : public store::Disk {
 public:
  explicit AppendWatch(std::string refused) : refused_(std::move(refused)) {}
  std::vector<std::string> appends;

  int open(const char* path, int flags, mode_t mode) override {
    if (flags & O_APPEND) {
      appends.emplace_back(path);
      if (!refused_.empty() && std::string_view(path).ends_with(refused_)) {
        errno = EACCES;
        return -1;
      }
    }
    return Disk::open(path, flags, mode);
  }

 private:
  std::string refused_;
};

// The history first, then the log; a file that refuses to open when its
// turn comes leaves every file as it was (the trade stays in memory).
TEST(TradeScreen, HistoryFileFirstAndOneRefusedFileChangesNoFile) {
  const std::string entry = "Bought.10.Wood.at.2.5.each(25gp).Balance:-25\r\n";
  for (const char* refused : {"", "history.txt", "Wood.txt"}) {
    SCOPED_TRACE(refused);
    HeadlessRun run;
    AppendWatch disk(refused);
    run.drive().disk = &disk;
    run.write_main({0, 0, 0, 3, 0, 0, 3});
    run.write_items("Wood");
    const std::string main_before = read_file(run.files().main);
    run.keys().keys("11");
    run.keys().type("25 10");
    run.keys().keys("2");
    run.run();

    const auto files = run.files();
    const bool all = std::string(refused).empty();
    ASSERT_EQ(disk.appends.size(), std::string(refused) == "history.txt" ? 1u : 2u);
    EXPECT_EQ(disk.appends[0], files.history);
    if (disk.appends.size() > 1) {
      EXPECT_EQ(disk.appends[1], files.log_dir + "/Wood.txt");
    }
    EXPECT_EQ(read_file(files.history), all ? entry : "");
    EXPECT_EQ(read_file(files.log_dir + "/Wood.txt"), all ? entry : "");
    EXPECT_EQ(read_file(files.main), all ? main_lines({"2.5", "0", "-25", "4", "0", "0", "4"}) : main_before);
  }
}

}  // namespace
