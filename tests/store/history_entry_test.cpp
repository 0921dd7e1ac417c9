// The history entry: written and read back, the split between quantity and
// item by the program's own arithmetic, and the one number grammar.
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "store/history_entry.h"
#include "store/number_text.h"
#include "store/tokens.h"

namespace store {
namespace {

struct Case {
  std::string record;
  RecordKind kind;
  std::string quantity, item, unit_price, total, balance;
  bool uncertain = false;  // no cut, or both, give the price
};

Case no_entry(std::string record, RecordKind kind) { return {std::move(record), kind, "", "", "", "", "", false}; }

void expect_fields(const RecordFields& f, const Case& c) {
  EXPECT_EQ(f.kind, c.kind);
  EXPECT_EQ(f.quantity, c.quantity);
  EXPECT_EQ(f.item, c.item);
  EXPECT_EQ(f.unit_price, c.unit_price);
  EXPECT_EQ(f.total, c.total);
  EXPECT_EQ(f.balance, c.balance);
  EXPECT_EQ(f.split == Split::none_fits || f.split == Split::both_fit, c.uncertain);
}

TEST(HistoryEntry, ReadsEveryFormTheLedgerAndItsUsersWrite) {
  const Case cases[] = {
      // The trades of the ledger's own description.
      {"Bought.10.Wood.at.2.5.each(25gp).Balance:-25", RecordKind::bought, "10", "Wood", "2.5", "25", "-25"},
      {"Sold.4.Wood.at.3.each(12gp).Balance:-13", RecordKind::sold, "4", "Wood", "3", "12", "-13"},
      {"Bought.10..at.2.5.each(25gp).Balance:-25", RecordKind::bought, "10", "", "2.5", "25", "-25"},
      // Negative and fractional numbers; the unit price decides the split.
      {"Sold.-4.5.Oak.at.-2.each(9gp).Balance:9", RecordKind::sold, "-4.5", "Oak", "-2", "9", "9"},
      {"Bought.0.333333.Ash.at.3.000003.each(1gp).Balance:-1", RecordKind::bought, "0.333333", "Ash", "3.000003",
       "1", "-1"},
      {"Bought.1.5.Wood.at.0.666667.each(1gp).Balance:-1", RecordKind::bought, "1.5", "Wood", "0.666667", "1",
       "-1"},
      // Scientific notation, with and without a "." of its own.
      {"Bought.1e-05.Gem.at.1.677722e+07.each(167.7722gp).Balance:-167.7722", RecordKind::bought, "1e-05", "Gem",
       "1.677722e+07", "167.7722", "-167.7722"},
      {"Bought.1.5e+20.Ore.at.2.each(3e+20gp).Balance:-3e+20", RecordKind::bought, "1.5e+20", "Ore", "2", "3e+20",
       "-3e+20"},
      // Numbers written by hand, as token input takes them.
      {"Bought.+1.Wood.at..5.each(5.gp).Balance:1E3", RecordKind::bought, "+1", "Wood", ".5", "5.", "1E3"},
      // Items with dots, and with the separators inside them.
      {"Bought.2.a.b.c.at.1.each(2gp).Balance:-2", RecordKind::bought, "2", "a.b.c", "1", "2", "-2"},
      {"Bought.2.x.at.y.each(z.at.1.each(2gp).Balance:-2", RecordKind::bought, "2", "x.at.y.each(z", "1", "2", "-2"},
      {"Sold.1.gp).Balance:.at.1.each(1gp).Balance:1", RecordKind::sold, "1", "gp).Balance:", "1", "1", "1"},
      // Items that start with digits or a dot.
      {"Bought.10.5.Wood.at.2.each(21gp).Balance:-21", RecordKind::bought, "10.5", "Wood", "2", "21", "-21"},
      {"Bought.10.5.Wood.at.2.each(20gp).Balance:-20", RecordKind::bought, "10", "5.Wood", "2", "20", "-20"},
      {"Bought.3.5.Wood.at.3.333333.each(10gp).Balance:-10", RecordKind::bought, "3", "5.Wood", "3.333333", "10",
       "-10"},
      {"Bought.7..Rope.at.1.each(7gp).Balance:-7", RecordKind::bought, "7", ".Rope", "1", "7", "-7"},
      {"Bought.12.34.at.1.each(12gp).Balance:-12", RecordKind::bought, "12", "34", "1", "12", "-12"},
      // No cut gives the price, or both do: the shorter quantity, uncertain.
      {"Bought.10.5.Wood.at.0.each(0gp).Balance:0", RecordKind::bought, "10", "5.Wood", "0", "0", "0", true},
      {"Bought.3.5.Wood.at.7.each(10gp).Balance:-10", RecordKind::bought, "3", "5.Wood", "7", "10", "-10", true},
      // Bytes above 127 are item bytes like any other.
      {"Bought.1.Caf\x82\xff.at.2.each(2gp).Balance:-2", RecordKind::bought, "1", "Caf\x82\xff", "2", "2", "-2"},
      {std::string("Sold.1.a\0b.at.2.each(2gp).Balance:2", 35), RecordKind::sold, "1", std::string("a\0b", 3), "2",
       "2", "2"},
      // The reset marker, and records that are no entry.
      no_entry("Balance.Reset.to.0gp", RecordKind::reset),
      no_entry("Balance.Reset.to.0gpX", RecordKind::unknown),
      no_entry("Bought.10.Wood.at.2.5.each(25gp).Bal", RecordKind::unknown),
      no_entry("Bought.10.Wood.at.2.5", RecordKind::unknown),
      no_entry("Bought.", RecordKind::unknown),
      no_entry("Sold", RecordKind::unknown),
      no_entry("", RecordKind::unknown),
      no_entry("bought.1.Wood.at.2.each(2gp).Balance:-2", RecordKind::unknown),
      no_entry("Bought.ten.Wood.at.2.each(20gp).Balance:-20", RecordKind::unknown),
      no_entry("Bought.1e.Wood.at.2.each(2gp).Balance:-2", RecordKind::unknown),
      no_entry("Bought.1.Wood.at.2.each(2gp).Balance:-2x", RecordKind::unknown),
      no_entry("Bought.1.Wood.at.2.each(2gp).Balance:", RecordKind::unknown),
      no_entry("Bought.1.Wood.at.2.each(-gp).Balance:-2", RecordKind::unknown),
      no_entry("Bought.1Wood.at.2.each(2gp).Balance:-2", RecordKind::unknown),
      no_entry("Bought.1.Wood.at.inf.each(2gp).Balance:-2", RecordKind::unknown),
      no_entry("Bought.1.Wood.at.1e999.each(2gp).Balance:-2", RecordKind::unknown),
      no_entry("\x82\xb0\xdb", RecordKind::unknown),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.record));
    expect_fields(read_record(c.record), c);
  }
}

// A trade as the buy and sell screens record it: the unit price is the money
// over the quantity, the total the unit price times the quantity.
std::string program_entry(std::string_view kind, double quantity, const Item& item, double money) {
  const double price = money / quantity;
  return history_entry(kind, quantity, item, price, price * quantity, -money);
}

TEST(HistoryEntry, TheProgramsOwnArithmeticSettlesTheSplit) {
  // Quantities of 1 and more with a fraction, items that start with digits
  // and dots: every cut that gives a number is a candidate.
  const double quantities[] = {1.5, 2.25, 3.5, 10.5, 100.5, 1234.75};
  const char* items[] = {"Wood", "5.Wood", "12", "3.a.b", "0.5"};
  std::mt19937 gen(19);
  std::uniform_real_distribution<double> money(0.01, 1000);
  int rows = 0, uncertain = 0;
  for (double q : quantities)
    for (const char* item : items)
      for (int i = 0; i < 200; ++i, ++rows) {
        const std::string entry = program_entry(entry_kind::bought, q, item, money(gen));
        SCOPED_TRACE(entry);
        const RecordFields f = read_record(entry);
        // A price written with too few digits to tell the cuts apart (a few
        // gp over a thousand units) is uncertain; a certain split is right.
        if (f.split == Split::none_fits || f.split == Split::both_fit) {
          ++uncertain;
          continue;
        }
        ASSERT_EQ(f.quantity, format_number(q).view());
        ASSERT_EQ(f.item, item);
      }
  EXPECT_LT(uncertain * 100, rows) << uncertain << " of " << rows << " uncertain";
}

TEST(HistoryEntry, TheNameOfItsLogSettlesTheSplit) {
  // Neither cut gives the price here, but the log names the item.
  const std::string record = "Bought.3.5.Wood.at.7.each(10gp).Balance:-10";
  RecordFields f = read_record(record, "5.wood");
  EXPECT_EQ(f.split, Split::by_name);
  EXPECT_EQ(f.quantity, "3");
  EXPECT_EQ(f.item, "5.Wood");
  f = read_record(record, "Wood");
  EXPECT_EQ(f.split, Split::by_name);
  EXPECT_EQ(f.quantity, "3.5");
  // A log file cannot hold "/" in its name; the ledger writes "_" there.
  f = read_record("Sold.2.a/b.at.1.each(2gp).Balance:2", "a_b");
  EXPECT_EQ(f.split, Split::by_name);
  EXPECT_EQ(f.item, "a/b");
  // An entry of another item, copied in by hand, is read on its own.
  f = read_record("Bought.10.5.Wood.at.2.each(21gp).Balance:-21", "Oak");
  EXPECT_EQ(f.split, Split::by_price);
  EXPECT_EQ(f.item, "Wood");
}

TEST(HistoryEntry, RandomEntriesReadBackAsWritten) {
  std::mt19937 gen(22);
  auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
  // Names of up to 19 token bytes: digits and dots up front now and then,
  // code page 437 bytes above 127.
  auto random_name = [&] {
    static const std::string lead[] = {"", "", "5.", "12", "0.", "3.a.", ".", "1e5."};
    std::string name = lead[pick(8)];
    const int len = pick(10);
    for (int i = 0; i < len; ++i) {
      int b;
      do b = 33 + pick(256 - 33);
      while (b == 127);
      name += static_cast<char>(b);
    }
    return name.substr(0, item_limit);
  };
  auto random_quantity = [&] {
    const double whole = 1 + pick(9999);
    const double fraction = pick(4) == 0 ? 0 : pick(1000) / 1000.0;
    return (pick(5) == 0 ? -1 : 1) * (whole + fraction);
  };
  std::uniform_real_distribution<double> money(0.01, 1000);
  for (int i = 0; i < 20000; ++i) {
    const std::string_view kind = pick(2) ? entry_kind::bought : entry_kind::sold;
    const double quantity = random_quantity();
    const Item name = random_name();
    const double price = money(gen) / quantity * (pick(6) == 0 ? -1 : 1);
    const double total = price * quantity, balance = (pick(2) ? 1 : -1) * money(gen) * pick(100000);
    const std::string entry = history_entry(kind, quantity, name, price, total, balance);
    SCOPED_TRACE(testing::PrintToString(entry));
    // With the log's name known every field comes back as written; without
    // it, a split that is not marked uncertain is the right one.
    const RecordFields by_name = read_record(entry, name);
    ASSERT_EQ(by_name.kind, kind == entry_kind::bought ? RecordKind::bought : RecordKind::sold);
    ASSERT_EQ(by_name.quantity, format_number(quantity).view());
    ASSERT_EQ(by_name.item, name);
    ASSERT_EQ(by_name.unit_price, format_number(price).view());
    ASSERT_EQ(by_name.total, format_number(total).view());
    ASSERT_EQ(by_name.balance, format_number(balance).view());
    const RecordFields f = read_record(entry);
    if (f.split == Split::none_fits || f.split == Split::both_fit) continue;
    ASSERT_EQ(f.quantity, by_name.quantity);
    ASSERT_EQ(f.item, name);
  }
}

TEST(NumberGrammar, AWholeTextIsANumberAsTheLoadReadsIt) {
  EXPECT_EQ(number_value("-13"), -13.0);
  EXPECT_EQ(number_value(".5"), 0.5);
  EXPECT_EQ(number_value("5."), 5.0);
  EXPECT_EQ(number_value("+2.5E-1"), 0.25);
  EXPECT_EQ(number_value("1e3"), 1000.0);
  EXPECT_EQ(number_value("1.677722e+07"), 16777220.0);
  EXPECT_EQ(number_value(std::string(5000, '0') + "1"), 1.0);
  for (const char* bad : {"", "1e999", ".", "-", "1e", "1e+", "0x10", "1 ", " 1", "1\r", "1.5.", "inf", "nan", "1,5"})
    EXPECT_EQ(number_value(bad), std::nullopt) << testing::PrintToString(bad);
  // The check without conversion agrees, at the ends of the range too.
  for (const std::string& text : std::vector<std::string>{"1e308", "1.8e308", "1e-300", "1e-320", "1e-400", "0e999", "-0", "1e999",
                                 "0." + std::string(400, '0') + "1", std::string(400, '9'), "12", "1e", "+.5E-3"})
    EXPECT_EQ(is_number_text(text), number_value(text).has_value()) << text;
  // The same value as a read of the main file gives.
  for (const char* text : {"0.333333", "1.234568e+08", "-13.5", "123456789012345678901234567890"}) {
    TextSource source(text);
    TokenReader reader(&source);
    double read = 0;
    ASSERT_TRUE(reader.read_number(read));
    EXPECT_EQ(number_value(text), read) << text;
  }
}

}  // namespace
}  // namespace store
