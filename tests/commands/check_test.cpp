// `check` on a small ledger that adds up, then on copies of it that each break
// one rule only: one problem, on the right file and line.
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/check.h"
#include "commands/run_command.h"
#include "faults/fault_support.h"
#include "store/before_action_disk.h"
#include "store/ledger_files.h"
#include "store/trade_record.h"
#include "support/step_disk.h"
#include "support/temp_dir.h"

namespace commands_test {
namespace {

using testing_support::write_file;

// The two entries follow one balance: 10 times 2.5 costs 25 and leaves -25, then 4 times 3 earns
// 12 and leaves -13. Neither carries its line break, so callers add "\r\n" where a file needs it.
const std::string bought = "Bought.10.Wood.at.2.5.each(25gp).Balance:-25";
const std::string sold = "Sold.4.Wood.at.3.each(12gp).Balance:-13";

// Two trades since a copy of one earlier trade; the copy closed with its marker.
void lay_out(const faults::Sandbox& box) {
  // The table agrees with the files below: balance -13 as the last entry leaves it, histcount and
  // pendingcount 2 for the two trades in the history, and copiedflag 0. A change to one of these
  // files needs a matching change here, or the unbroken ledger stops adding up.
  write_file(box.data("main.txt"), store::main_file_text(store::Prices{2.5, 3, -13, 2, 0, 2, 2}));
  write_file(box.data("items.txt"), "Wood");
  write_file(box.data("history.txt"), bought + "\r\n" + sold + "\r\n");
  write_file(box.data("fullhist.txt"), "\r\nSold.1.Oak.at.1.each(1gp).Balance:1\r\nBalance.Reset.to.0gp");
  write_file(box.log("Wood.txt"), bought + "\r\n" + sold + "\r\n");
  write_file(box.log("Oak.txt"), "Sold.1.Oak.at.1.each(1gp).Balance:1\r\n");
}

std::string main_with(std::size_t slot, const std::string& text) {
  std::string s = store::main_file_text(store::Prices{2.5, 3, -13, 2, 0, 2, 2});
  std::size_t at = 0;
  // Every round moves `at` just past the next CR LF. For slot 2 it passes the two prices and stops
  // at the start of -13.
  for (std::size_t i = 0; i < slot; ++i) at = s.find("\r\n", at) + 2;
  // The replaced part ends before the CR LF, so the line keeps its ending and the new text breaks
  // no rule about line ends by itself.
  return s.replace(at, s.find("\r\n", at) - at, text);
}

// Calls the check in process, which gives the file, line and text of a problem as separate fields
// to compare. The tests that need the exit status and the printed form run the program instead.
std::vector<commands::Problem> check(const faults::Sandbox& box) {
  return commands::check_ledger(store::Drive{box.drive()});
}

TEST(Check, ALedgerThatAddsUpHasNoProblemAndStatusZero) {
  faults::Sandbox box;
  lay_out(box);
  EXPECT_TRUE(check(box).empty());
  const auto before = faults::snapshot(box.drive());
  const Ran r = run_quorvane({"check"}, box.drive());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(faults::snapshot(box.drive()), before) << "check changed the drive";
}

TEST(Check, EachBrokenRuleIsOneProblemOnItsFileAndLine) {
  struct Case {
    const char* rule;
    // Applied to a ledger freshly laid out, so it has to spoil one rule and leave the others
    // satisfied.
    std::function<void(const faults::Sandbox&)> breaks;
    std::string file;  // under the drive
    // Counted from 1; 0 stands for a problem of the file as a whole, such as a wrong number of
    // values.
    long long line;
    std::string says;  // part of the text
  };
  const std::string main = "/vindar/ostrel/main.txt", history = "/vindar/ostrel/history.txt";
  // A row must not set off a second rule. The histcount row, for example, raises pendingcount to 3
  // as well, so the two counters still agree and just the 2 entries of the history contradict
  // them.
  const Case cases[] = {
      {"250 numbers", [](auto& b) { write_file(b.data("main.txt"), store::main_file_text({}).substr(3)); }, main, 0,
       "holds 249 values, not 250"},
      {"CR LF lines",
       [](auto& b) {
         std::string s = store::main_file_text(store::Prices{2.5, 3, -13, 2, 0, 2, 2});
         // Takes the CR from the first line end alone: the file still holds its 250 values, and
         // the bare LF is what is left to report.
         s.erase(s.find('\r'), 1);
         write_file(b.data("main.txt"), s);
       },
       main, 0, "LF alone"},
      {"numbers", [](auto& b) { write_file(b.data("main.txt"), main_with(200, "abc")); }, main, 201, "not a number"},
      {"histcount",
       [](auto& b) { write_file(b.data("main.txt"), store::main_file_text(store::Prices{2.5, 3, -13, 3, 0, 2, 3})); },
       main, 4,
       "histcount is 3 but the history holds 2 entries"},
      {"pendingcount", [](auto& b) { write_file(b.data("main.txt"), main_with(6, "1")); }, main, 7, "pendingcount 1"},
      {"fullcount", [](auto& b) { write_file(b.data("main.txt"), main_with(5, "2.5")); }, main, 6,
       "fullcount 2.5 is not a whole number"},
      {"copiedflag", [](auto& b) { write_file(b.data("main.txt"), main_with(4, "1")); }, main, 5, "no copy is under way"},
      {"balance", [](auto& b) { write_file(b.data("main.txt"), main_with(2, "-12")); }, main, 3,
       "the balance is -12 but the last history entry (line 2) leaves -13"},
      {"history records",
       [](auto& b) { write_file(b.data("history.txt"), bought + "\r\n" + sold + "\r\nBalance.Reset.to.0gp\r\n"); },
       history, 3, "not a history entry"},
      {"full-history records",
       [](auto& b) { write_file(b.data("fullhist.txt"), "\r\nSold.1.Oak.at.1.each(1gp).Balance:1\r\nBalance.Reset"); },
       "/vindar/ostrel/fullhist.txt", 3, "neither a history entry nor the reset marker"},
      {"item-log records", [](auto& b) { write_file(b.log("Oak.txt"), "Sold.1.Oak.at.1.each(1gp)\r\n"); },
       "/ostrel/specifics/Oak.txt", 1, "not a history entry"},
      {"entry in its log", [](auto& b) { write_file(b.log("Wood.txt"), bought + "\r\n"); }, history, 0,
       "the entry " + sold + " is not in its item log"},
      {"temporary file", [](auto& b) { write_file(b.data(".main.txt.tmp-a1b2c3"), "1\r\n"); },
       "/vindar/ostrel/.main.txt.tmp-a1b2c3", 0, "temporary file left over"},
      {"regular file",
       [](auto& b) {
         // The file has to go first, since no directory can be created under a name that a regular
         // file holds.
         std::filesystem::remove(b.data("items.txt"));
         std::filesystem::create_directory(b.data("items.txt"));
       },
       "/vindar/ostrel/items.txt", 0, "cannot be read: is a directory"},
      {"no ledger",
       [](auto& b) {
         // The item logs live in a tree of their own, so both trees are removed to leave a drive
         // without a ledger.
         std::filesystem::remove_all(b.drive() + "/vindar");
         std::filesystem::remove_all(b.drive() + "/ostrel");
       },
       "/vindar/ostrel", 0, "holds no ledger yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // A new sandbox for every case keeps the damage of one row out of the next.
    faults::Sandbox box;
    lay_out(box);
    c.breaks(box);
    const auto problems = check(box);
    // An assertion that ends the test, because the lines below read problems[0]. On a mismatch it
    // prints the first and the last problem found.
    ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "" : problems[0].what + " / " + problems.back().what);
    EXPECT_EQ(problems[0].file, box.drive() + c.file);
    EXPECT_EQ(problems[0].line, c.line);
    EXPECT_NE(problems[0].what.find(c.says), std::string::npos) << problems[0].what;
  }
}

// Looks for the earliest step at which a stop leaves a whole journal, by trying k = 1, 2, 3 and so
// on, so the test does not depend on how many steps writing the journal takes.
TEST(Check, AnActionCutShortIsReportedAsOneTheNextStartUndoes) {
  faults::Sandbox box;
  for (int k = 1;; ++k) {
    lay_out(box);
    // A journal from the previous round would otherwise still be there. In the first round there
    // is none, and removing a missing file is no error.
    std::filesystem::remove(box.data(".quorvane-journal"));
    testing_support::StepDisk dies(testing_support::StepDisk::Mode::stop, k);
    // The table is the laid-out one after the sale: balance -13 + 3 = -10, and both counters go
    // from 2 to 3. The result is ignored, as the action is meant to be cut short.
    store::record_trade(store::Drive{box.drive(), &dies}, {}, "Sold.1.Wood.at.3.each(3gp).Balance:-10",
                        store::Prices{2.5, 3, -10, 3, 0, 2, 3}, "Wood");
    // Once k is greater than the number of steps, the disk no longer stops the action. Failing
    // here keeps the loop from running forever.
    ASSERT_TRUE(dies.hit()) << "no step left a journal behind";
    // A whole journal: one that the next start undoes.
    if (store::BeforeActionDisk(store::Drive{box.drive()}).unfinished()) break;
  }
  // Seen as before the trade, the rest adds up.
  const Ran r = run_quorvane({"check"}, box.drive());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, box.data(".quorvane-journal") + ":0: an action was cut short; the next start undoes it\n");
}

TEST(Check, JsonLinesAndStatusOne) {
  faults::Sandbox box;
  lay_out(box);
  write_file(box.data("main.txt"), main_with(4, "1"));
  const Ran r = run_quorvane({"check", "--json"}, box.drive());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "{\"file\":\"" + box.data("main.txt") +
                       "\",\"line\":5,\"problem\":\"copiedflag is 1, but no copy is under way\"}\n");
  // The ledger is still broken here, so status 2 also shows that an option the command does not
  // know comes before the status 1 of a problem found.
  EXPECT_EQ(run_quorvane({"check", "--csv"}, box.drive()).exit_code, 2);
}

}  // namespace
}  // namespace commands_test
