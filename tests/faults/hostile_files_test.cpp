// Data files that the program never writes itself: random bytes, NUL bytes,
// a one-megabyte token, control bytes in the item name, absurd counters, a
// directory or a pipe where a file should be. Each case runs the real program
// over them on its terminal; it stays alive, the main menu comes back whole,
// and nothing outside drive C: changes.
#include <functional>
#include <random>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "faults/fault_support.h"
#include "support/temp_dir.h"
#include "trade/trade_script.h"

namespace faults {
namespace {

using testing_support::main_lines;
using testing_support::read_file;
using testing_support::write_file;
using namespace std::string_literals;

// The engine is seeded by the caller, so a case meets the same bytes on each run and a failure can
// be repeated. The bytes may differ between standard libraries, since the standard fixes the
// output of mt19937 but not how the distribution maps it.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  // The distribution works on int because the standard does not allow it a char type; values from
  // 128 to 255 are narrowed by the cast below.
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(byte(rng));
  return s;
}

// 1,048,576 digits with no space or line end, so a reader finds no place to stop before the end of
// the token.
const std::string megabyte_token(1 << 20, '9');

// Something on drive C: before the program starts.
struct Put {
  // Picks the call that makes the path in the test body. Only a file uses the bytes; the two other
  // helpers leave them empty.
  enum class Kind { file, directory, fifo } kind;
  std::string path;  // under drive C:
  std::string bytes;
};
Put file(std::string path, std::string bytes) { return {Put::Kind::file, std::move(path), std::move(bytes)}; }
Put directory(std::string path) { return {Put::Kind::directory, std::move(path), {}}; }
Put fifo(std::string path) { return {Put::Kind::fifo, std::move(path), {}}; }

const std::string main_file = "vindar/ostrel/main.txt";
const std::string item_file = "vindar/ostrel/items.txt";
const std::string history_file = "vindar/ostrel/history.txt";
const std::string full_history_file = "vindar/ostrel/fullhist.txt";

// Keys typed once the program waits, and a text the screen shows afterwards.
struct Step {
  // Sent in one go, with \r as the Enter key.
  std::string keys;
  // Looked for anywhere on the screen once the program has settled. A text that the screen before
  // it also held would not prove that the keys did anything.
  std::string shows;
};

const std::string view_prompt = "Press x to return to the Menu";
const std::string pager_end = "Press any key to return to the main menu";
const std::string copy_report = "was also cleared.";
const std::string at_menu = "1. Buy";

// Steps that record a purchase of 10 for 25 and come back to the main menu.
std::vector<Step> purchase(std::vector<Step> then = {}) {
  // The second step is not a price of 125: its first "1" is a key of the buy screen, then 25 is
  // typed as the total and 10 as the quantity, which makes 2.5 each. The closing "2" leads back to
  // the main menu.
  std::vector<Step> steps = {{"1", "You are buying"}, {"125\r10\r", "The total is: "}, {"2", at_menu}};
  // The further steps start from the main menu, where the purchase ends.
  steps.insert(steps.end(), then.begin(), then.end());
  return steps;
}
const std::vector<Step> view_and_back = {{"3", view_prompt}, {"x", at_menu}};

// A case that gives no check gets one that does nothing, so the test can call it without asking.
// An empty std::function would throw there.
struct Hostile {
  std::string name;
  std::vector<Put> files;
  std::vector<Step> steps;
  // What the drive holds afterwards, where it matters.
  std::function<void(const Sandbox&)> check = [](const Sandbox&) {};
};
// GoogleTest finds this through the namespace of its argument, so it has to stay beside Hostile.
// Failure messages then give the name of the case instead of a dump of the object's bytes.
void PrintTo(const Hostile& c, std::ostream* out) { *out << c.name; }

// Literals with NUL bytes carry the suffix s, because a plain literal would end at its first NUL
// when made into a string. The name with "\x9b" is split before "2J", since a hex escape takes in
// each hex digit that follows and would swallow the 2.
std::vector<Hostile> cases() {
  std::vector<Hostile> all = {
      {"RandomMainFile", {file(main_file, random_bytes(16384, 1))}, purchase()},
      {"RandomItemFile", {file(item_file, random_bytes(4096, 2))}, purchase()},
      {"RandomHistoryFile",
       {file(main_file, main_lines({"0", "0", "0", "12"})), file(history_file, random_bytes(16384, 3))},
       view_and_back},
      {"RandomFullHistoryFile",
       {file(main_file, main_lines({"0", "0", "0", "0", "0", "30"})), file(full_history_file, random_bytes(16384, 4))},
       {{"3", view_prompt}, {"3", "Press any key to view the next 7 items"}, {" ", pager_end}, {" ", at_menu}}},
      {"NulBytes",
       {file(main_file, "\0\0 1\r\n2\0\r\n3"s), file(item_file, "Wo\0od"s), file(history_file, "\0\0\0\r\nBought.\0\r\n"s)},
       purchase(view_and_back),
       [](const Sandbox& box) {
         // No file can have that name, so the trade changes no file, rather
         // than write a log "Wo" or a history entry its log never gets.
         EXPECT_FALSE(testing_support::exists(box.log("Wo")));
         // The same bytes that were put there before the start, so neither the purchase nor the
         // view has added or removed anything.
         EXPECT_EQ(read_file(box.data("history.txt")), "\0\0\0\r\nBought.\0\r\n"s);
       }},
      {"MegabyteTokenAsMainFile", {file(main_file, megabyte_token)}, purchase()},
      {"MegabyteTokenAsItemFile", {file(item_file, std::string(1 << 20, 'W'))}, purchase()},
      {"MegabyteTokenInHistoryFile",
       {file(main_file, main_lines({"0", "0", "0", "2"})), file(history_file, megabyte_token + "\r\nSold.1\r\n")},
       view_and_back},
      {"MegabyteTokenInFullHistoryFile",
       {file(main_file, main_lines({"0", "0", "0", "0", "0", "2"})), file(full_history_file, "\r\n" + megabyte_token)},
       {{"3", view_prompt}, {"3", pager_end}, {" ", at_menu}}},
      {"ScreenClearInItemName",
       {file(item_file, "\x1b[2J\x1b[H\x1b[31m\x07\x08\x9b" "2J")},
       purchase({{"1", "You are buying"}, {"x", at_menu}, {"3", view_prompt}, {"x", at_menu}})},
      {"HistcountOfOneBillionThenCopy",
       {file(main_file, main_lines({"0", "0", "-5", "1e9", "0", "0", "3"})),
        file(history_file, "Bought.1.A.at.1.each(1gp).Balance:-1\r\nSold.1.A.at.2.each(2gp).Balance:1\r\n")},
       {{"3", "History is too big, please press 'c'"}, {"c", copy_report}, {" ", at_menu}},
       [](const Sandbox& box) {
         // The count claims a billion entries but the file holds two, so the copy has to end with
         // the text. Each entry gets its CR LF in front instead of behind, and the reset line
         // follows the last one in the same way.
         EXPECT_EQ(read_file(box.data("fullhist.txt")),
                   "\r\nBought.1.A.at.1.each(1gp).Balance:-1\r\nSold.1.A.at.2.each(2gp).Balance:1\r\nBalance.Reset.to.0gp");
       }},
      {"NegativeCounters",
       {file(main_file, main_lines({"0", "0", "0", "-5", "-1", "-3", "-7"})), file(history_file, "Sold.1\r\n"),
        file(full_history_file, "\r\nSold.1")},
       {{"3", view_prompt}, {"3", pager_end}, {" ", at_menu}, {"3", view_prompt}, {"c", copy_report}, {" ", at_menu}}},
      {"FractionalCounters",
       {file(main_file, main_lines({"0", "0", "0", "2.5", "0.5", "1.75", "0.25"})),
        file(history_file, "Sold.1\r\nSold.2\r\nSold.3\r\n"), file(full_history_file, "\r\nSold.1\r\nSold.2")},
       {{"3", view_prompt}, {"3", pager_end}, {" ", at_menu}, {"3", view_prompt}, {"c", copy_report}, {" ", at_menu}}},
      {"ItemNameClimbingOutOfTheDrive", {file(item_file, "../../../untouched")}, purchase(),
       [](const Sandbox& box) { EXPECT_TRUE(testing_support::exists(box.log(".._.._.._untouched.txt"))); }},
      {"BackslashesInItemName", {file(item_file, "..\\..\\..\\untouched")}, purchase(),
       [](const Sandbox& box) { EXPECT_TRUE(testing_support::exists(box.log(".._.._.._untouched.txt"))); }},
      {"DirectoriesForDataFiles",
       {directory(main_file), directory(item_file), directory(history_file), directory(full_history_file)},
       purchase(view_and_back)},
      {"PipesForDataFiles", {fifo(main_file), fifo(item_file), fifo(history_file), fifo(full_history_file)},
       purchase({{"3", view_prompt}, {"3", pager_end}, {" ", at_menu}})},
      {"PipeForItemLog", {file(item_file, "Wood"), fifo("ostrel/specifics/Wood.txt")}, purchase()},
  };
  return all;
}

class FaultsHostileFiles : public ::testing::TestWithParam<Hostile> {};

TEST_P(FaultsHostileFiles, LeaveTheProgramAliveTheMenuWholeAndNothingOutsideTheDriveTouched) {
  const Hostile& c = GetParam();
  Sandbox box;
  // Parent folders are made for each path, so the cases can list their files in any order and name
  // nested paths such as the item log.
  for (const Put& put : c.files) {
    const std::string path = box.drive() + "/" + put.path;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    switch (put.kind) {
      case Put::Kind::file: write_file(path, put.bytes); break;
      case Put::Kind::directory: std::filesystem::create_directories(path); break;
      // Nothing holds the other end of the pipe. A plain blocking open would wait for one without
      // end, and the program would then never reach its menu.
      case Put::Kind::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path; break;
    }
  }
  // Taken after the files are laid and before the program starts, so the comparison at the end
  // sees only what the program did.
  const auto outside = box.outside();

  // Declared after the sandbox and so destroyed before it, also when a failed assertion leaves the
  // test early.
  PtyProgram p(box.launch());
  ASSERT_TRUE(settles(p));
  ASSERT_TRUE(shows_menu(p.screen())) << describe(p);
  for (const Step& step : c.steps) {
    SCOPED_TRACE("after keys " + ::testing::PrintToString(step.keys));
    p.send(step.keys);
    ASSERT_TRUE(settles(p, 30s));
    // A missing text ends the case, because the remaining keys would land on a screen they were
    // not meant for.
    ASSERT_NE(p.screen().dump().find(step.shows), std::string::npos) << "no " << step.shows << "\n" << describe(p);
  }
  // The screen is whole: the menu, the tip line, the title and status lines.
  EXPECT_TRUE(shows_menu(p.screen())) << describe(p);
  EXPECT_EQ(p.row(24), "Tip: Go to 'C:\\OSTREL\\SPECIFIC' to see individual items.");
  // Only the fixed start is compared here and in the balance, since what follows comes from the
  // hostile files.
  EXPECT_EQ(p.row(1).substr(0, 3), "B: ") << describe(p);
  EXPECT_EQ(p.row(25).substr(0, 9), "Balance: ") << describe(p);
  // substr throws if the row has fewer than 54 characters, and GoogleTest reports that as a
  // failure too.
  EXPECT_EQ(p.row(25).substr(54), "Quorvane v1.4.13-v1ndar") << describe(p);
  EXPECT_EQ(p.screen().cursor_y(), 10);
  EXPECT_TRUE(exits_normally(p));
  // Compared after the exit, so that anything written while closing counts as well. EXPECT_TRUE
  // keeps a failure from printing both snapshots in full.
  EXPECT_TRUE(box.outside() == outside) << "something outside drive C: changed";
  c.check(box);
}

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, FaultsHostileFiles, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Hostile>& info) { return info.param.name; });

}  // namespace
}  // namespace faults
