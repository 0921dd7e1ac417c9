// buy, sell and item run as the built program: the same files as the screens
// give for the same trades, arguments the prompts would not take refused
// with nothing changed, and the status printed afterwards.
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "commands/run_command.h"
#include "faults/fault_support.h"
#include "commands/commands.h"
#include "store/journal.h"
#include "store/ledger_files.h"
#include "store/trade_record.h"
#include "support/file_tree.h"
#include "support/headless_session.h"
#include "support/step_disk.h"
#include "support/temp_dir.h"

namespace commands_test {
namespace {

namespace fs = std::filesystem;
using testing_support::exists;
using testing_support::HeadlessRun;
using testing_support::TempDir;
using testing_support::Tree;
using testing_support::tree;
using testing_support::write_file;

// One step of a sequence: a trade, or an item change whose name is typed at
// the prompt as `typed` and given to the command as `argument`.
struct Step {
  enum Kind { buy, sell, item } kind;
  std::string first, second;  // money and quantity, or the typed name and the argument
};

Step buy(std::string money, std::string quantity) { return {Step::buy, std::move(money), std::move(quantity)}; }
Step sell(std::string money, std::string quantity) { return {Step::sell, std::move(money), std::move(quantity)}; }
Step item(std::string typed, std::string argument) { return {Step::item, std::move(typed), std::move(argument)}; }
Step item(const std::string& name) { return item(name, name); }

// Fractional, negative and zero money and quantities; names new to the
// ledger, longer than 19 bytes, in code page 437 bytes and in UTF-8.
const std::vector<Step> sequence = {
    buy("25", "10"),  // the current item, empty on a new drive
    item("Wood"),
    sell("12", "4"),
    buy("10", "-4"),
    sell("-7.5", "2.5"),
    buy("0", "3"),
    sell("9", "0"),  // records nothing, keeps the sell price, saves
    buy("1", "3"),
    sell("+2.5E-1", ".5"),
    buy(" -.5 ", "-0"),  // a quantity of negative zero is a quantity of 0
    item("Abcdefghijklmnopqrstuvwxyz"),
    buy("1e3", "7"),
    item("K\x84se"),  // not UTF-8: taken byte for byte
    sell("5", "0.001"),
    item("Eur?", "Eur\u20AC"),  // a character the code page lacks: '?', as the terminal types it
    buy("2", "1"),
    // The same 21 letters of code page 437, typed as its bytes and given in UTF-8.
    item("\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90\x91\x92\x93\x94",
         "ÇüéâäàåçêëèïîìÄÅÉæÆôö"),
    buy("123456789", "0.001"),
    sell("0.00001", "3"),
    item("Wood"),  // back to an item with a log already
    sell("16777216", "1"),
    // Last, so that the item file shows how a long name was cut.
    item("\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90\x91\x92\x93\x94\x95",
         "ÇüéâäàåçêëèïîìÄÅÉæÆôöò"),
};

void new_drive(const std::string&) {}

// A ledger in the middle of its life, with lines no save writes (a save
// shows in their bytes) and a value in a slot without meaning.
void used_ledger(const std::string& root) {
  write_file(root + "/vindar/ostrel/main.txt", "2.50\r\n3\r\n-13\r\n2\r\n0\r\n4\r\n2\r\n");
  write_file(root + "/vindar/ostrel/items.txt", "Oak");
  const std::string entries = "Bought.10.Oak.at.2.5.each(25gp).Balance:-25\r\nSold.4.Oak.at.3.each(12gp).Balance:-13\r\n";
  write_file(root + "/vindar/ostrel/history.txt", entries);
  write_file(root + "/vindar/ostrel/fullhist.txt", "\r\nSold.1.Elm.at.1.each(1gp).Balance:1\r\nBalance.Reset.to.0gp");
  write_file(root + "/ostrel/specifics/Oak.txt", entries);
}

// The used ledger with a trade that a crash cut short after its journal was
// written and some of its files changed: the start undoes it.
void crashed_ledger(const std::string& root) {
  used_ledger(root);
  store::Prices p{};
  p[store::slot::balance] = 99;
  // A trade made the journal, which stays; the next one is counted, and the
  // one after it dies right before its commit writes the journal's header.
  (void)store::record_trade(store::Drive{root}, {}, "Sold.1.Oak.at.112.each(112gp).Balance:99", p, "Oak");
  used_ledger(root);
  testing_support::StepDisk count;
  (void)store::record_trade(store::Drive{root, &count}, {}, "Sold.1.Oak.at.112.each(112gp).Balance:99", p, "Oak");
  used_ledger(root);
  testing_support::StepDisk dying(testing_support::StepDisk::Mode::stop, count.steps() - 5);
  (void)store::record_trade(store::Drive{root, &dying}, {}, "Sold.1.Oak.at.112.each(112gp).Balance:99", p, "Oak");
}

struct Start {
  const char* name;
  void (*files)(const std::string& root);
};

class CommandsSameTradeTwoWays : public ::testing::TestWithParam<Start> {};

TEST_P(CommandsSameTradeTwoWays, TheScreensAndTheCommandsLeaveByteIdenticalDrives) {
  HeadlessRun screens;
  GetParam().files(screens.root());
  TempDir commands, runtime;
  fs::copy(screens.root(), commands.path(), fs::copy_options::recursive);
  const bool journal = testing_support::journal_stands(screens.root());
  EXPECT_EQ(journal, std::string(GetParam().name) == "CrashedLedger");

  for (const Step& s : sequence) {
    if (s.kind == Step::item) {
      screens.keys().keys("4");
      screens.keys().type(s.first);
    } else {
      screens.keys().keys(s.kind == Step::buy ? "11" : "21");
      screens.keys().type(s.first);
      screens.keys().type(s.second);
      screens.keys().keys("2");
    }
  }
  screens.keys().keys("x");
  ASSERT_EQ(screens.run(), 0);
  ASSERT_TRUE(screens.keys().exhausted());

  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path()};
  for (const Step& s : sequence) {
    const std::vector<std::string> args = s.kind == Step::item ? std::vector<std::string>{"item", s.second}
                                          : std::vector<std::string>{s.kind == Step::buy ? "buy" : "sell", s.first,
                                                                     s.second};
    const Ran r = run_quorvane(args, commands.path(), std::chrono::seconds(60), env);
    ASSERT_EQ(r.exit_code, 0) << args[0] << " " << args[1] << ": " << r.err;
    EXPECT_EQ(r.err, "");
  }

  const Tree by_screens = tree(screens.root()), by_commands = tree(commands.path());
  EXPECT_EQ(by_commands, by_screens) << testing_support::difference(by_commands, by_screens);
  // The sequence reached every kind of file it should.
  EXPECT_EQ(by_screens.count("ostrel/specifics/.txt"), std::string(GetParam().name) == "NewDrive");
  EXPECT_TRUE(by_screens.count("ostrel/specifics/Abcdefghijklmnopqrs.txt"));
  EXPECT_TRUE(by_screens.count("ostrel/specifics/K\x84se.txt"));
  EXPECT_TRUE(by_screens.count("ostrel/specifics/\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90\x91\x92.txt"));
  EXPECT_EQ(by_screens.at("vindar/ostrel/items.txt"),
            "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90\x91\x92");
  EXPECT_FALSE(by_screens.count("vindar/ostrel/.quorvane-journal"));
}

INSTANTIATE_TEST_SUITE_P(Starts, CommandsSameTradeTwoWays,
                         ::testing::Values(Start{"NewDrive", new_drive}, Start{"UsedLedger", used_ledger},
                                           Start{"CrashedLedger", crashed_ledger}),
                         [](const auto& info) { return std::string(info.param.name); });

// A small ledger in its own sandbox, and the commands run on it.
class TradeCommands : public ::testing::Test {
 protected:
  void SetUp() override { used_ledger(box_.drive()); }
  Ran run(const std::vector<std::string>& args) {
    return run_quorvane(args, box_.drive(), std::chrono::seconds(60), {"XDG_RUNTIME_DIR=" + runtime_.path()});
  }
  faults::Sandbox box_;
  TempDir runtime_;
};

TEST_F(TradeCommands, PrintTheNewStatusLineOrItsJson) {
  Ran r = run({"sell", "14", "4"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Oak: buy 2.5, sell 3.5; balance 1 gp\n");
  r = run({"item", "--json", "Elm"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"item\":\"Elm\",\"buy_price\":2.5,\"sell_price\":3.5,\"balance\":1,\"break_even\":null}\n");
  r = run({"buy", "--", "-2", "-1", "--json"});  // after "--" every argument is an operand
  EXPECT_EQ(r.exit_code, 2);
  r = run({"buy", "--json", "--", "-2", "-1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"item\":\"Elm\",\"buy_price\":2,\"sell_price\":3.5,\"balance\":3,\"break_even\":null}\n");
  EXPECT_EQ(testing_support::read_file(box_.log("Elm.txt")), "Bought.-1.Elm.at.2.each(-2gp).Balance:3\r\n");
}

TEST_F(TradeCommands, ArgumentsThePromptsWouldNotTakeAreUsageErrorsAndChangeNothing) {
  const std::vector<std::vector<std::string>> refused = {
      // Not a number at all, or not one the number reading takes whole.
      {"buy", "abc", "1"}, {"buy", "1", "abc"}, {"sell", "", "1"}, {"buy", " ", "1"}, {"buy", "1e", "1"},
      {"buy", ".", "1"}, {"buy", "-", "1"}, {"buy", "+", "1"}, {"buy", "1.2.3", "1"}, {"buy", "12abc", "1"},
      {"buy", "1,5", "1"}, {"buy", "0x10", "1"}, {"buy", "inf", "1"}, {"buy", "nan", "1"}, {"buy", "1 2", "1"},
      {"buy", "\xef\xbc\x91", "1"},  // a full-width digit one
      // Beyond the range of a double: the prompt keeps the old value.
      {"buy", "1e400", "1"}, {"sell", "1", "-1e999"},
      // Bytes that the reading of a prompt drops or stops at.
      {"buy", "1\r", "2"}, {"buy", "1\x1a" "5", "2"},
      // Too few or too many, and options that are not there or badly given.
      {"buy"}, {"buy", "1"}, {"sell", "1", "2", "3"}, {"buy", "--frobnicate", "1", "2"}, {"buy", "-x", "1", "2"},
      {"buy", "--wait=soon", "1", "2"}, {"buy", "--wait=-1", "1", "2"}, {"buy", "--wait=", "1", "2"}, {"buy", "--wait=0.5", "1", "2"},
      {"sell", "--csv", "1", "2"},
      // Names that are not one word as the item prompt reads one.
      {"item"}, {"item", ""}, {"item", "Iron Ore"}, {"item", "Iron", "Ore"}, {"item", "a\tb"}, {"item", "a\x1a"},
      {"item", "\xe2\x99\xaa"},  // the glyph of byte 13, which the reading drops
  };
  const auto before = faults::snapshot(box_.drive());
  for (const auto& args : refused) {
    std::string shown;
    for (const auto& a : args) shown += " [" + a + "]";
    SCOPED_TRACE(shown);
    const Ran r = run(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    // One line that says what is wrong, then the hint, as every usage error.
    const std::size_t line = r.err.find('\n');
    ASSERT_NE(line, std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("quorvane: " + args[0] + ": ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.substr(line + 1), std::string(commands::try_help) + "\n");
    EXPECT_EQ(faults::snapshot(box_.drive()), before);
  }
}

TEST_F(TradeCommands, HelpGoesToStandardOutputAndChangesNothing) {
  const auto before = faults::snapshot(box_.drive());
  for (const char* command : {"buy", "sell", "item"}) {
    const Ran r = run({command, "--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind(std::string("Usage: quorvane ") + command + " ", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(faults::snapshot(box_.drive()), before);
}

TEST_F(TradeCommands, ADriveThatDoesNotExistIsAUsageError) {
  const Ran r = run_quorvane({"buy", "1", "2"}, box_.drive() + "/missing", std::chrono::seconds(60),
                             {"XDG_RUNTIME_DIR=" + runtime_.path()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "quorvane: QUORVANE_DRIVE_C names no existing directory: '" + box_.drive() + "/missing'\n");
  EXPECT_FALSE(exists(box_.drive() + "/missing"));
}

TEST(TradeCommandsDrive, TheDefaultDriveIsMadeAsTheProgramMakesItAndAMissingHomeIsAUsageError) {
  TempDir home, runtime;
  const std::string drive = home.path() + "/.local/share/quorvane/drive_c";
  Ran r = run_quorvane({"buy", "25", "10"}, "", std::chrono::seconds(60),
                       {"HOME=" + home.path(), "XDG_RUNTIME_DIR=" + runtime.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(testing_support::read_file(drive + "/vindar/ostrel/history.txt"),
            "Bought.10..at.2.5.each(25gp).Balance:-25\r\n");
  EXPECT_EQ(fs::status(home.path() + "/.local").permissions(), fs::perms::owner_all);

  r = run_quorvane({"buy", "25", "10"}, "", std::chrono::seconds(60), {"HOME=" + home.path() + "/gone"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.rfind("quorvane: HOME names no existing directory", 0), 0u) << r.err;
  EXPECT_FALSE(exists(home.path() + "/gone"));
}

TEST_F(TradeCommands, AFullDiskRollsTheTradeBackWithOneLineAndStatusOne) {
  std::string asan = "verify_asan_link_order=0";  // the library comes before a sanitizer's runtime
  if (const char* a = std::getenv("ASAN_OPTIONS"); a != nullptr && *a != '\0') asan = std::string(a) + ":" + asan;
  store::make_directories(store::Drive{box_.drive()});  // as every start leaves them
  const auto before = faults::snapshot(box_.drive());
  // No room at all (the journal cannot be written), and room for the journal
  // but not for the whole trade.
  for (const char* room : {"0", "300"}) {
    SCOPED_TRACE(room);
    const Ran r = run_quorvane({"buy", "25", "10"}, box_.drive(), std::chrono::seconds(60),
                               {"XDG_RUNTIME_DIR=" + runtime_.path(), "LD_PRELOAD=" QUORVANE_FAIL_WRITE_LIBRARY,
                                "QUORVANE_FAIL_DIR=" + fs::canonical(box_.drive()).string(),
                                std::string("QUORVANE_FAIL_AFTER=") + room, "ASAN_OPTIONS=" + asan});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quorvane: a write to the ledger in " + box_.drive() + " failed; the trade was not recorded\n");
    EXPECT_EQ(faults::snapshot(box_.drive()), before);
  }
}

TEST_F(TradeCommands, AnUnreadableMainFileRecordsNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "needs a user other than root: root reads a file of mode 0";
  fs::permissions(box_.data("main.txt"), fs::perms::none);
  const auto before = faults::snapshot(box_.drive());
  const Ran r = run({"buy", "25", "10"});
  fs::permissions(box_.data("main.txt"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot read "), std::string::npos) << r.err;
  EXPECT_EQ(testing_support::read_file(box_.data("history.txt")), before.at(box_.data("history.txt")));
}

}  // namespace
}  // namespace commands_test
