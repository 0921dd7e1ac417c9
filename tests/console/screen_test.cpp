/*
 * Checks the text screen's rules directly on a Screen, then line input and single keys through a
 * Console fed by scripted keys. Positions are 1-based, column first. The window limits cursor
 * moves and clears but not written text, and writing changes characters while the colours come
 * from the cells already there. Tests that care about colour therefore clear first and write
 * afterwards.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/headless_console.h"
#include "support/headless_session.h"

namespace {

using console::Screen;
using testing_support::row;

TEST(Screen, WindowAndGotoxyIgnoreWhatFallsOutside) {
  Screen s;
  console::window(s, 1, 10, 80, 23);
  EXPECT_EQ(s.cursor, (console::Cursor{1, 10}));
  // Coordinates count from the window's corner: row 8 of a window that starts at row 10 is screen
  // row 10 + 8 - 1 = 17. Row 15 would be 24, below the bottom row 23, so that call leaves the
  // cursor alone.
  console::gotoxy(s, 1, 8);
  EXPECT_EQ(s.cursor, (console::Cursor{1, 17}));
  console::gotoxy(s, 1, 15);  // row 24: outside the window
  EXPECT_EQ(s.cursor, (console::Cursor{1, 17}));
  console::gotoxy(s, 81, 1);
  console::gotoxy(s, 0, 1);
  EXPECT_EQ(s.cursor, (console::Cursor{1, 17}));

  const console::Window before = s.window;
  // Each of these breaks one rule: left below 1, right above 80, right before left, bottom before
  // top, bottom above 25. A refused window must not move the cursor either.
  for (auto [l, t, r, b] : {std::array{0, 1, 80, 25}, {1, 1, 81, 25}, {5, 1, 4, 25}, {1, 9, 80, 8}, {1, 1, 80, 26}})
    console::window(s, l, t, r, b);
  EXPECT_EQ(s.window, before);
  EXPECT_EQ(s.cursor, (console::Cursor{1, 17}));
}

TEST(Screen, ClearsUseTheCurrentColoursWithinTheWindow) {
  Screen s;
  console::window(s, 5, 3, 10, 4);
  console::textcolor(s, 12);
  console::textbackground(s, 15);  // kept modulo 8
  console::clrscr(s);
  EXPECT_EQ(s.bg, 7);
  EXPECT_EQ(s.cursor, (console::Cursor{5, 3}));
  EXPECT_EQ(s.at(5, 3), (console::Cell{' ', 12, 7}));
  EXPECT_EQ(s.at(10, 4), (console::Cell{' ', 12, 7}));
  EXPECT_EQ(s.at(11, 4), (console::Cell{' ', 7, 0}));
  EXPECT_EQ(s.at(5, 5), (console::Cell{' ', 7, 0}));

  // In a window whose corner is (5, 3) this is screen position (7, 4). clreol then recolours
  // columns 7 to 10 only, so column 6 keeps 12 from the clear and column 11 is untouched.
  console::gotoxy(s, 3, 2);
  console::textcolor(s, 2);
  console::clreol(s);
  EXPECT_EQ(s.cursor, (console::Cursor{7, 4}));
  EXPECT_EQ(s.at(6, 4).fg, 12);
  EXPECT_EQ(s.at(7, 4).fg, 2);
  EXPECT_EQ(s.at(10, 4).fg, 2);
  EXPECT_EQ(s.at(11, 4).fg, 7);
}

TEST(Screen, TextKeepsTheColoursOfItsCellsAndWrapsPastTheWindow) {
  Screen s;
  console::window(s, 1, 1, 10, 1);
  console::textcolor(s, 4);
  console::clreol(s);  // columns 1 to 10 of row 1 only
  console::textcolor(s, 9);
  console::write(s, "abcdefghijkl");
  EXPECT_EQ(s.at(1, 1), (console::Cell{'a', 4, 0}));
  EXPECT_EQ(s.at(11, 1), (console::Cell{'k', 7, 0}));  // the window plays no part
  EXPECT_EQ(s.cursor, (console::Cursor{13, 1}));
}

TEST(Screen, EightyCharactersThenALineBreakLeaveTheNextRowEmpty) {
  Screen s;
  // The 80th character moves the cursor on at once, so the line break that follows leaves from row
  // 2 and ends on row 3.
  console::write(s, std::string(80, 'x'));
  EXPECT_EQ(s.cursor, (console::Cursor{1, 2}));
  console::write(s, "\ny");
  EXPECT_EQ(row(s, 2), "");
  EXPECT_EQ(row(s, 3), "y");
}

TEST(Screen, ALineBreakOnTheLastRowScrollsTheWholeScreen) {
  Screen s;
  console::write(s, "top");
  console::window(s, 1, 10, 80, 12);
  console::gotoxy(s, 1, 1);
  // Set directly, because gotoxy would refuse row 25 with a window that ends at row 12.
  s.cursor = {1, 25};
  s.at(1, 25) = {'z', 0, 7};
  s.at(2, 25) = {'q', 3, 1};
  console::write(s, "\n");
  EXPECT_EQ(row(s, 1), "");  // "top" scrolled away
  EXPECT_EQ(row(s, 24), "zq");
  EXPECT_EQ(s.at(2, 24), (console::Cell{'q', 3, 1}));
  // The new bottom row takes its colours from the cell where the cursor stood, 0 on 7, and not
  // from the neighbouring cell or the default text colours.
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(s.at(x, 25), (console::Cell{' ', 0, 7}));
  EXPECT_EQ(s.cursor, (console::Cursor{1, 25}));

  Screen t;
  t.cursor = {80, 25};
  console::write(t, "w");  // the 80th column of row 25 scrolls too
  EXPECT_EQ(row(t, 24), std::string(79, ' ') + "w");
  EXPECT_EQ(t.cursor, (console::Cursor{1, 25}));
}

TEST(Console, TypedLinesEchoEditAndEndWithALineBreak) {
  console::HeadlessBackend keys;
  console::Console con(keys);
  con.textcolor(15);
  con.clreol();
  // The x is typed and erased again, codes 0 and 27 add nothing, and CR ends the line, stored as a
  // line feed: "12" and " 5" make "12 5\n".
  keys.keys("12x");
  keys.key(8);                 // Backspace
  keys.key(0);                 // an arrow: nothing
  keys.key(27);                // Escape: nothing
  keys.keys(" 5\r");
  std::string line;
  con.read_line(line);
  EXPECT_EQ(line, "12 5\n");
  EXPECT_EQ(row(con.screen(), 1), "12 5");
  EXPECT_EQ(con.screen().at(1, 1).fg, 15);
  EXPECT_EQ(con.screen().cursor, (console::Cursor{1, 2}));
}

TEST(Console, BackspaceNeverEatsWhatWasThereBefore) {
  console::HeadlessBackend keys;
  console::Console con(keys);
  con.write("Prompt: ");
  keys.key(8);
  keys.key(8);
  keys.keys("a\r");
  std::string line;
  con.read_line(line);
  EXPECT_EQ(line, "a\n");
  EXPECT_EQ(row(con.screen(), 1), "Prompt: a");
}

TEST(Console, KeysWithoutACharacterCodeCountOnce) {
  console::HeadlessBackend keys;
  console::Console con(keys);
  keys.key(0);
  keys.keys("1");
  EXPECT_EQ(con.getch(), 0);
  EXPECT_EQ(con.getch(), '1');
  // Once the scripted keys run out, getch throws instead of waiting, so a test that asks for too
  // many keys ends.
  EXPECT_THROW(con.getch(), console::ProgramEnd);
}

}  // namespace
