// The three commands run as the built program on a small ledger: exact
// output, exit statuses, and a drive left as it was.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "commands/run_command.h"
#include "faults/fault_support.h"
#include "store/ledger_files.h"
#include "support/temp_dir.h"

namespace commands_test {
namespace {

using testing_support::write_file;

// Wood bought and partly sold, then a coffee bought and sold at a profit
// ("Caf" and code page 437's e acute), copied to the full history once.
class SmallLedger : public ::testing::Test {
 protected:
  // Writes files that agree with one another, so the expected figures in the tests can be worked
  // out by hand from these records. A change here alters the exact output that several tests
  // compare.
  void SetUp() override {
    // The 3 before the last value is fullcount: two coffee entries and the reset marker in the
    // full history. The counters histcount and pendingcount are 2, for the two Wood trades in the
    // history.
    store::Prices prices{2.5, 3, -13, 2, 0, 3, 2};
    write_file(box_.data("main.txt"), store::main_file_text(prices));
    write_file(box_.data("items.txt"), "Wood");
    write_file(box_.data("history.txt"),
               "Bought.10.Wood.at.2.5.each(25gp).Balance:-25\r\nSold.4.Wood.at.3.each(12gp).Balance:-13\r\n");
    // A hex escape goes on for as long as hex digits follow. The "." after \x82 ends it here, and
    // an item name with a letter from a to f in that place would need the literal split.
    write_file(box_.data("fullhist.txt"),
               "\r\nBought.2.Caf\x82.at.1.5.each(3gp).Balance:-3\r\nSold.2.Caf\x82.at.4.each(8gp).Balance:5"
               "\r\nBalance.Reset.to.0gp");
    write_file(box_.log("Wood.txt"),
               "Bought.10.Wood.at.2.5.each(25gp).Balance:-25\r\nSold.4.Wood.at.3.each(12gp).Balance:-13\r\n");
    // The log's name holds the same code page 437 byte as its records, which is what lets the
    // export below look it up from a name typed in UTF-8.
    write_file(box_.log("Caf\x82.txt"),
               "Bought.2.Caf\x82.at.1.5.each(3gp).Balance:-3\r\nSold.2.Caf\x82.at.4.each(8gp).Balance:5\r\n");
    // Taken last, once every file is in place, because it is what TearDown compares the drive
    // with.
    before_ = faults::snapshot(box_.drive());
  }
  // Runs after every test of this fixture, so they all check that the commands only read. A test
  // that writes a file of its own has to renew before_ first.
  void TearDown() override { EXPECT_EQ(faults::snapshot(box_.drive()), before_) << "a command changed the drive"; }

  Ran run(const std::vector<std::string>& args) { return run_quorvane(args, box_.drive()); }

  faults::Sandbox box_;
  std::map<std::string, std::string> before_;
};

TEST_F(SmallLedger, StatusMirrorsTheStatusLine) {
  Ran r = run({"status"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The balance is not positive and the sell price is not 0, so the break-even part appears: -13 /
  // (3 * -1) = 4.333333 units.
  EXPECT_EQ(r.out, "Wood: buy 2.5, sell 3; balance -13 gp; sell 4.333333 to break even\n");
  EXPECT_EQ(r.err, "");
  r = run({"status", "--json"});
  EXPECT_EQ(r.out, "{\"item\":\"Wood\",\"buy_price\":2.5,\"sell_price\":3,\"balance\":-13,\"break_even\":4.333333}\n");
}

TEST_F(SmallLedger, ExportsEachFileRowByRow) {
  Ran r = run({"export", "history"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The quantity, prices and balance are taken from the entry's text, which follows whole in the
  // text column. The last column, note, is empty here, so a row ends in a comma.
  EXPECT_EQ(r.out,
            "kind,quantity,item,unit_price,total,balance,text,note\r\n"
            "bought,10,Wood,2.5,25,-25,Bought.10.Wood.at.2.5.each(25gp).Balance:-25,\r\n"
            "sold,4,Wood,3,12,-13,Sold.4.Wood.at.3.each(12gp).Balance:-13,\r\n");
  r = run({"export", "full", "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The figures are quoted, being pieces of the record's text, and the reset marker has null where
  // it has no such piece. The empty first line of the full history yields no object. Byte 0x82
  // comes out as the UTF-8 e acute.
  EXPECT_EQ(r.out,
            "{\"kind\":\"bought\",\"quantity\":\"2\",\"item\":\"Caf\u00e9\",\"unit_price\":\"1.5\",\"total\":\"3\","
            "\"balance\":\"-3\",\"text\":\"Bought.2.Caf\u00e9.at.1.5.each(3gp).Balance:-3\",\"note\":null}\n"
            "{\"kind\":\"sold\",\"quantity\":\"2\",\"item\":\"Caf\u00e9\",\"unit_price\":\"4\",\"total\":\"8\","
            "\"balance\":\"5\",\"text\":\"Sold.2.Caf\u00e9.at.4.each(8gp).Balance:5\",\"note\":null}\n"
            "{\"kind\":\"reset\",\"quantity\":null,\"item\":null,\"unit_price\":null,\"total\":null,"
            "\"balance\":null,\"text\":\"Balance.Reset.to.0gp\",\"note\":null}\n");
  // The item as typed in UTF-8 names the log the ledger wrote in code page 437.
  r = run({"export", "log", "Caf\u00e9", "--csv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "kind,quantity,item,unit_price,total,balance,text,note\r\n"
            "bought,2,Caf\u00e9,1.5,3,-3,Bought.2.Caf\u00e9.at.1.5.each(3gp).Balance:-3,\r\n"
            "sold,2,Caf\u00e9,4,8,5,Sold.2.Caf\u00e9.at.4.each(8gp).Balance:5,\r\n");
  // Two things at once: an option may stand before the file word, and "wood" finds the log of
  // "Wood". The first 21 characters are enough to tell that a bought record was found.
  EXPECT_EQ(run({"export", "--json", "log", "wood"}).out.substr(0, 21), "{\"kind\":\"bought\",\"qua");
}

TEST_F(SmallLedger, ReportsProfitPerItemHighestNetFirst) {
  Ran r = run({"report"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Net is earned minus spent: 8 - 3 = 5 for the coffee and 12 - 25 = -13 for Wood, of which 10 -
  // 4 = 6 units are held. Columns line up by characters, not bytes: the e acute takes two bytes
  // but one place. The total row has no averages.
  EXPECT_EQ(r.out,
            "Item   Bought  Spent  Sold  Earned  Avg buy  Avg sell  Net  Held  Unparsed\n"
            "Caf\u00e9        2      3     2       8      1.5         4    5     0         0\n"
            "Wood       10     25     4      12      2.5         3  -13     6         0\n"
            "--------------------------------------------------------------------------\n"
            "Total      12     28     6      20                      -8     6         0\n");
  r = run({"report", "--csv"});
  // The row column tells the total from the items, so an item that happens to be called "Total"
  // cannot be mistaken for it.
  EXPECT_EQ(r.out,
            "row,item,units_bought,gp_spent,units_sold,gp_earned,average_buy_price,average_sell_price,net,"
            "units_held,unparsed_records\r\n"
            "item,Caf\u00e9,2,3,2,8,1.5,4,5,0,0\r\n"
            "item,Wood,10,25,4,12,2.5,3,-13,6,0\r\n"
            "total,,12,28,6,20,,,-8,6,0\r\n");
  r = run({"report", "--json"});
  // Unlike the export, the report gives numbers without quotes, as they are sums and not pieces of
  // a record. The total has null for its item and its averages.
  EXPECT_EQ(r.out,
            "{\"row\":\"item\",\"item\":\"Caf\u00e9\",\"units_bought\":2,\"gp_spent\":3,\"units_sold\":2,"
            "\"gp_earned\":8,\"average_buy_price\":1.5,\"average_sell_price\":4,\"net\":5,\"units_held\":0,"
            "\"unparsed_records\":0}\n"
            "{\"row\":\"item\",\"item\":\"Wood\",\"units_bought\":10,\"gp_spent\":25,\"units_sold\":4,"
            "\"gp_earned\":12,\"average_buy_price\":2.5,\"average_sell_price\":3,\"net\":-13,\"units_held\":6,"
            "\"unparsed_records\":0}\n"
            "{\"row\":\"total\",\"item\":null,\"units_bought\":12,\"gp_spent\":28,\"units_sold\":6,"
            "\"gp_earned\":20,\"average_buy_price\":null,\"average_sell_price\":null,\"net\":-8,\"units_held\":6,"
            "\"unparsed_records\":0}\n");
}

// Status 2 is for a command line that makes no sense, and its message ends with the hint to
// --help. Status 1 is for a proper request that cannot be met, such as an item without a log, and
// has no hint.
TEST_F(SmallLedger, MistakesAreOneLineOnStandardErrorAndAStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"export"}, 2, "quorvane: export: history, full or log ITEM?\nTry 'quorvane --help'.\n"},
      {{"export", "fullhist"}, 2, "quorvane: export: unknown file 'fullhist'\nTry 'quorvane --help'.\n"},
      {{"export", "log"}, 2, "quorvane: export log: which item?\nTry 'quorvane --help'.\n"},
      {{"export", "log", "a", "b"}, 2, "quorvane: export log: one item only\nTry 'quorvane --help'.\n"},
      {{"export", "history", "x"}, 2, "quorvane: export history: unexpected argument 'x'\nTry 'quorvane --help'.\n"},
      {{"export", "history", "--xml"}, 2, "quorvane: export: unknown option '--xml'\nTry 'quorvane --help'.\n"},
      {{"export", "full", "--csv", "--json"}, 2,
       "quorvane: export: --csv and --json exclude each other\nTry 'quorvane --help'.\n"},
      {{"status", "--csv"}, 2, "quorvane: status: unknown option '--csv'\nTry 'quorvane --help'.\n"},
      {{"report", "Wood"}, 2, "quorvane: report: unexpected argument 'Wood'\nTry 'quorvane --help'.\n"},
      {{"export", "log", "Oak"}, 1,
       "quorvane: no item log for 'Oak' (" + box_.drive() + "/ostrel/specifics/Oak.txt)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Ran r = run(c.args);
    EXPECT_EQ(r.exit_code, c.status);
    // Nothing may reach standard output on a mistake, or a program reading the export would take
    // the message for data.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message);
  }
  // A drive folder that does not exist is status 1 too, unlike an empty one, from which an export
  // or a report still succeeds.
  const Ran r = run_quorvane({"report"}, box_.drive() + "/missing");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "quorvane: QUORVANE_DRIVE_C names no existing directory: '" + box_.drive() + "/missing'\n");
}

TEST_F(SmallLedger, AnItemThatLooksLikeAnOptionComesAfterTwoDashes) {
  write_file(box_.log("--json.txt"), "Sold.1.--json.at.2.each(2gp).Balance:2\r\n");
  // The log just written belongs to the test. Without a new snapshot TearDown would count it as a
  // change made by a command.
  before_ = faults::snapshot(box_.drive());
  // The first --json is the option that picks the format; after "--" the same word is taken as the
  // item's name.
  const Ran r = run({"export", "--json", "log", "--", "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 58), "{\"kind\":\"sold\",\"quantity\":\"1\",\"item\":\"--json\",\"unit_price\"");
}

// The status command needs a ledger and fails without one, while exports and the report treat
// missing files as empty and succeed.
TEST(Commands, AnEmptyDriveHasNoLedgerYetAndGivesEmptyExports) {
  faults::Sandbox box;
  const auto before = faults::snapshot(box.drive());
  Ran r = run_quorvane({"status"}, box.drive());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "quorvane: " + box.drive() + " holds no ledger yet\n");
  // The folders without files are no ledger either.
  std::filesystem::create_directories(box.data(""));
  // With this both the data folder and the log folder exist but hold no files, and the answer has
  // to be the same as before.
  std::filesystem::create_directories(box.log(""));
  EXPECT_EQ(run_quorvane({"status"}, box.drive()).err, "quorvane: " + box.drive() + " holds no ledger yet\n");
  r = run_quorvane({"export", "history"}, box.drive());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "kind,quantity,item,unit_price,total,balance,text,note\r\n");
  r = run_quorvane({"export", "full", "--json"}, box.drive());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // JSON lines have no header, so no records means no output at all, where the CSV export above
  // still gives its header row.
  EXPECT_EQ(r.out, "");
  r = run_quorvane({"report", "--csv"}, box.drive());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "row,item,units_bought,gp_spent,units_sold,gp_earned,average_buy_price,average_sell_price,net,"
            "units_held,unparsed_records\r\ntotal,,0,0,0,0,,,0,0,0\r\n");
  // The folders made by the test are taken away again before the drive is compared with its state
  // at the start.
  std::filesystem::remove_all(box.drive() + "/vindar");
  std::filesystem::remove_all(box.drive() + "/ostrel");
  EXPECT_EQ(faults::snapshot(box.drive()), before) << "a command created something";
}

TEST(Commands, HelpNamesTheCommands) {
  const Ran r = run_quorvane({"--help"}, "/nonexistent");
  EXPECT_EQ(r.exit_code, 0);
  // Looks for the four usage lines as one block, so their order and indentation count as well.
  EXPECT_NE(r.out.find("       quorvane status [--json]\n"
                       "       quorvane export history|full|log ITEM [--csv|--json]\n"
                       "       quorvane report [--csv|--json]\n"
                       "       quorvane check [--json]\n"),
            std::string::npos)
      << r.out;
}

// Help wins over what is wrong or unfinished in the rest of the line: "export log" without an item
// is a mistake by itself, but with --help it prints the usage.
TEST(Commands, EachCommandsHelpIsItsUsageOnStandardOutput) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"status", "--help"}, "Usage: quorvane status [--json]\n"},
      {{"export", "--help"}, "Usage: quorvane export history|full|log ITEM [--csv|--json]\n"},
      {{"export", "log", "--help"}, "Usage: quorvane export history|full|log ITEM [--csv|--json]\n"},
      {{"report", "--csv", "--help"}, "Usage: quorvane report [--csv|--json]\n"},
      {{"check", "--help"}, "Usage: quorvane check [--json]\n"},
  };
  for (const auto& [args, first_line] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    // No drive is needed to be told how to use a command.
    const Ran r = run_quorvane(args, "/nonexistent");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.substr(0, first_line.size()), first_line);
    // Two line ends: the usage line checked above and one more line after it.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(Commands, AnUnknownWordIsOneLineAndTheHint) {
  // A misspelt command, an option with a word too many, and an unknown option. The message names
  // the first word even for "--version x". The first element spells out its type because nested
  // braces alone give the loop no type to deduce.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"statuss"}, {"--version", "x"}, {"-x"}}) {
    const Ran r = run_quorvane(args, "/nonexistent");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quorvane: unexpected argument '" + args[0] + "'\nTry 'quorvane --help'.\n");
  }
}

TEST(Commands, StatusWithAProfitShowsNoBreakEvenPart) {
  faults::Sandbox box;
  // The values not given are 0. The balance of 13.5 is above 0, so loss_hint gives none and no
  // break-even figure is worked out.
  write_file(box.data("main.txt"), store::main_file_text(store::Prices{2.5, 3, 13.5}));
  write_file(box.data("items.txt"), "Oak");
  Ran r = run_quorvane({"status"}, box.drive());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Oak: buy 2.5, sell 3; balance 13.5 gp\n");
  r = run_quorvane({"status", "--json"}, box.drive());
  // The key stays in the object with null, so a reader finds the same keys with a profit as with a
  // loss.
  EXPECT_EQ(r.out, "{\"item\":\"Oak\",\"buy_price\":2.5,\"sell_price\":3,\"balance\":13.5,\"break_even\":null}\n");
}

TEST(Commands, ExportLogFindsTheLogOfATypedNameByItsFirst19Bytes) {
  faults::Sandbox box;
  // The letters A to S are 19 bytes; the command below is given all 26 letters and must cut them
  // to these before it looks for the file.
  write_file(box.log("ABCDEFGHIJKLMNOPQRS.txt"), "Sold.1.ABCDEFGHIJKLMNOPQRS.at.2.each(2gp).Balance:2\r\n");
  const Ran r = run_quorvane({"export", "log", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}, box.drive());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("sold,1,ABCDEFGHIJKLMNOPQRS,2,2,2,"), std::string::npos) << r.out;
}

TEST(Commands, NoRawNulReachesCsvOrThePlainTable) {
  faults::Sandbox box;
  // The length is passed because a string made from the literal alone would stop at the NUL in the
  // item's name.
  write_file(box.data("history.txt"), std::string("Sold.1.a\0b.at.2.each(2gp).Balance:2\r\n", 38));
  // A file name cannot hold a NUL, so the name has byte 1 instead. The NUL stands in the second
  // record, which does not have the form of an entry.
  write_file(box.log(std::string("N\x01l.txt")), std::string("Sold.1.N\x01l.at.2.each(2gp).Balance:2\r\nx\0y\r\n", 42));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", "history"}, {"report"}, {"report", "--csv"}, {"export", "history", "--json"}}) {
    const Ran r = run_quorvane(args, box.drive());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find('\0'), std::string::npos) << testing::PrintToString(args);
  }
  EXPECT_NE(run_quorvane({"export", "history"}, box.drive()).out.find("a\u2400b"), std::string::npos);
  EXPECT_NE(run_quorvane({"export", "history", "--json"}, box.drive()).out.find("a\\u0000b"), std::string::npos);
}

// Past 2^24 gp the ledger's number text keeps 7 digits; the report's CSV and
// JSON keep every one, so earned minus spent is the net of the same row.
TEST(Commands, ReportSumsPast16777216GpAreExactInCsvAndJson) {
  faults::Sandbox box;
  // A double holds 16777216.5 exactly, and 16777340 - 16777216.5 = 123.5. Rounded to 7 digits, the
  // two sums would no longer give that net.
  write_file(box.log("Ore.txt"),
             "Bought.1.Ore.at.16777216.5.each(16777216.5gp).Balance:-16777216.5\r\n"
             "Sold.1.Ore.at.16777340.each(16777340gp).Balance:123.5\r\n");
  Ran r = run_quorvane({"report", "--csv"}, box.drive());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // With one unit on each side the averages equal the sums, so they must keep all their digits
  // too.
  EXPECT_NE(r.out.find("item,Ore,1,16777216.5,1,16777340,16777216.5,16777340,123.5,0,0\r\n"), std::string::npos)
      << r.out;
  r = run_quorvane({"report", "--json"}, box.drive());
  EXPECT_NE(r.out.find("\"gp_spent\":16777216.5,\"units_sold\":1,\"gp_earned\":16777340,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"net\":123.5,"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace commands_test
