// Splitting history entries into their fields.
#include <gtest/gtest.h>

#include "commands/entry.h"

namespace commands {
namespace {

struct Case {
  std::string record;
  Kind kind;
  std::string quantity, item, unit_price, total, balance;
  bool noted = false;
};

Case no_entry(std::string record, Kind kind) { return {std::move(record), kind, "", "", "", "", "", false}; }

TEST(EntryParser, SplitsEveryFormTheLedgerAndItsUsersWrite) {
  const Case cases[] = {
      // The trades of the ledger's own description.
      {"Bought.10.Wood.at.2.5.each(25gp).Balance:-25", Kind::bought, "10", "Wood", "2.5", "25", "-25"},
      {"Sold.4.Wood.at.3.each(12gp).Balance:-13", Kind::sold, "4", "Wood", "3", "12", "-13"},
      {"Bought.10..at.2.5.each(25gp).Balance:-25", Kind::bought, "10", "", "2.5", "25", "-25"},
      // Negative and fractional numbers; the total decides the split.
      {"Sold.-4.5.Oak.at.-2.each(9gp).Balance:9", Kind::sold, "-4.5", "Oak", "-2", "9", "9"},
      {"Bought.0.333333.Ash.at.3.000003.each(1gp).Balance:-1", Kind::bought, "0.333333", "Ash", "3.000003", "1",
       "-1"},
      // Scientific notation, with and without a "." of its own.
      {"Bought.1e-05.Gem.at.1.677722e+07.each(167.7722gp).Balance:-167.7722", Kind::bought, "1e-05", "Gem",
       "1.677722e+07", "167.7722", "-167.7722"},
      {"Bought.1.5e+20.Ore.at.2.each(3e+20gp).Balance:-3e+20", Kind::bought, "1.5e+20", "Ore", "2", "3e+20",
       "-3e+20"},
      // Numbers written by hand, as token input takes them.
      {"Bought.+1.Wood.at..5.each(5.gp).Balance:1E3", Kind::bought, "+1", "Wood", ".5", "5.", "1E3"},
      // Items with dots, and with the separators inside them.
      {"Bought.2.a.b.c.at.1.each(2gp).Balance:-2", Kind::bought, "2", "a.b.c", "1", "2", "-2"},
      {"Bought.2.x.at.y.each(z.at.1.each(2gp).Balance:-2", Kind::bought, "2", "x.at.y.each(z", "1", "2", "-2"},
      {"Sold.1.gp).Balance:.at.1.each(1gp).Balance:1", Kind::sold, "1", "gp).Balance:", "1", "1", "1"},
      // Items that start with digits: the split whose total fits, else the
      // shorter quantity with a note.
      {"Bought.10.5.Wood.at.2.each(21gp).Balance:-21", Kind::bought, "10.5", "Wood", "2", "21", "-21"},
      {"Bought.10.5.Wood.at.2.each(20gp).Balance:-20", Kind::bought, "10", "5.Wood", "2", "20", "-20"},
      {"Bought.10.5.Wood.at.0.each(0gp).Balance:0", Kind::bought, "10", "5.Wood", "0", "0", "0", true},
      {"Bought.3.5.Wood.at.3.333333.each(10gp).Balance:-10", Kind::bought, "3", "5.Wood", "3.333333", "10", "-10",
       true},
      {"Bought.7..Rope.at.1.each(7gp).Balance:-7", Kind::bought, "7", ".Rope", "1", "7", "-7", true},
      {"Bought.12.34.at.1.each(12gp).Balance:-12", Kind::bought, "12", "34", "1", "12", "-12"},
      // Bytes above 127 are item bytes like any other.
      {"Bought.1.Caf\x82\xff.at.2.each(2gp).Balance:-2", Kind::bought, "1", "Caf\x82\xff", "2", "2", "-2"},
      {std::string("Sold.1.a\0b.at.2.each(2gp).Balance:2", 35), Kind::sold, "1", std::string("a\0b", 3), "2", "2",
       "2"},
      // The reset marker, and records that are no entry.
      no_entry("Balance.Reset.to.0gp", Kind::reset),
      no_entry("Balance.Reset.to.0gpX", Kind::unknown),
      no_entry("Bought.10.Wood.at.2.5.each(25gp).Bal", Kind::unknown),
      no_entry("Bought.10.Wood.at.2.5", Kind::unknown),
      no_entry("Bought.", Kind::unknown),
      no_entry("Sold", Kind::unknown),
      no_entry("", Kind::unknown),
      no_entry("bought.1.Wood.at.2.each(2gp).Balance:-2", Kind::unknown),
      no_entry("Bought.ten.Wood.at.2.each(20gp).Balance:-20", Kind::unknown),
      no_entry("Bought.1e.Wood.at.2.each(2gp).Balance:-2", Kind::unknown),
      no_entry("Bought.1.Wood.at.2.each(2gp).Balance:-2x", Kind::unknown),
      no_entry("Bought.1.Wood.at.2.each(2gp).Balance:", Kind::unknown),
      no_entry("Bought.1.Wood.at.2.each(-gp).Balance:-2", Kind::unknown),
      no_entry("Bought.1Wood.at.2.each(2gp).Balance:-2", Kind::unknown),
      no_entry("Bought.1.Wood.at.inf.each(2gp).Balance:-2", Kind::unknown),
      no_entry("\x82\xb0\xdb", Kind::unknown),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.record));
    const Entry e = parse_entry(c.record);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.quantity, c.quantity);
    EXPECT_EQ(e.item, c.item);
    EXPECT_EQ(e.unit_price, c.unit_price);
    EXPECT_EQ(e.total, c.total);
    EXPECT_EQ(e.balance, c.balance);
    EXPECT_EQ(!e.note.empty(), c.noted) << e.note;
  }
}

TEST(EntryParser, TheNoteNamesBothQuantitiesAndWhy) {
  EXPECT_EQ(parse_entry("Bought.10.5.Wood.at.0.each(0gp).Balance:0").note,
            "ambiguous split: quantity 10 or 10.5; both give the total, took 10");
  EXPECT_EQ(parse_entry("Bought.3.5.Wood.at.3.333333.each(10gp).Balance:-10").note,
            "ambiguous split: quantity 3 or 3.5; neither gives the total, took 3");
}

TEST(EntryParser, NumberValuesAsTokenInputReadsThem) {
  EXPECT_EQ(number_value("-13"), -13.0);
  EXPECT_EQ(number_value(".5"), 0.5);
  EXPECT_EQ(number_value("5."), 5.0);
  EXPECT_EQ(number_value("+2.5E-1"), 0.25);
  EXPECT_EQ(number_value("1.677722e+07"), 16777220.0);
  EXPECT_EQ(number_value(std::string(5000, '0') + "1"), 1.0);
  EXPECT_EQ(number_value("1e999"), std::nullopt);
  EXPECT_EQ(number_value("."), std::nullopt);
  EXPECT_EQ(number_value("0x10"), std::nullopt);
  EXPECT_EQ(number_value("1 "), std::nullopt);
}

}  // namespace
}  // namespace commands
