// The program under a German UTF-8 locale, whose decimal separator is ",":
// numbers are still typed, shown and stored with ".". The locale is made for
// the test with localedef, in a directory of its own (LOCPATH).
#include <langinfo.h>
#include <string_view>

#include <gtest/gtest.h>

#include "faults/fault_support.h"
#include "support/temp_dir.h"
#include "trade/trade_script.h"

namespace faults {
namespace {

using testing_support::main_lines;
using testing_support::read_file;
using testing_support::write_file;

constexpr const char* german = "de_DE.UTF-8";

// Builds the locale under `dir`; empty when it worked, else why not.
std::string make_german_locale(const std::string& dir) {
  return make_locale(dir, "de_DE", german,
                     [](locale_t loc) { return std::string_view(::nl_langinfo_l(RADIXCHAR, loc)) == ","; });
}

TEST(FaultsGermanLocale, TradeAtTwoAndAHalfEachIsShownAndStoredWithAPoint) {
  testing_support::TempDir locales;
  if (const std::string why = make_german_locale(locales.path()); !why.empty()) GTEST_SKIP() << why;

  Sandbox box;
  write_file(box.data("main.txt"), main_lines({"0", "0.5"}));
  write_file(box.data("items.txt"), "Holz");
  PtyProgram p(box.launch({"LOCPATH=" + locales.path(), "LANG=" + std::string(german), "LC_ALL=" + std::string(german)}));
  ASSERT_TRUE(settles(p));
  EXPECT_EQ(p.row(1), "B: Holz at 0 - S: Holz at 0.5");

  p.send("11");
  p.send("7.5\r3\r");
  ASSERT_TRUE(settles(p));
  EXPECT_EQ(p.row(10), "You are buying 3 Holz at 2.5 each.") << describe(p);
  EXPECT_EQ(p.row(11), "The total is: 7.5");
  p.send("2");
  ASSERT_TRUE(settles(p));

  EXPECT_EQ(p.row(1), "B: Holz at 2.5 - S: Holz at 0.5");
  EXPECT_EQ(p.row(25).substr(0, 19), "Balance: -7.5 ; 15 ");
  EXPECT_TRUE(holds(box.data("main.txt"), main_lines({"2.5", "0.5", "-7.5", "1", "0", "0", "1"})));
  EXPECT_TRUE(holds(box.data("history.txt"), "Bought.3.Holz.at.2.5.each(7.5gp).Balance:-7.5\r\n"));
  EXPECT_TRUE(exits_normally(p));
}

}  // namespace
}  // namespace faults
