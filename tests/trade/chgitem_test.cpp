/*
 * Drives the main menu's key 4, which asks for a new item name, and checks what the files and the
 * screen hold afterwards. All keys are queued before `run()`, which then plays them. `Script`
 * returns the number of the wait that its first key answers, and `run.wait()` gives the screen as
 * it stood at that wait. Two replacement disks, set in `drive().disk` before the run, refuse
 * chosen writes to show which name survives.
 */
#include <cerrno>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "store/journal.h"
#include "support/file_tree.h"
#include "trade/trade_script.h"

namespace {

using testing_support::Colours;
using testing_support::colours;
using testing_support::exists;
using testing_support::HeadlessRun;
using testing_support::read_file;
using testing_support::row;
using testing_support::Script;
using testing_support::status_text;
using testing_support::write_file;

TEST(ItemChange, PromptsUnderTheMenuAndWritesTheNameAlone) {
  HeadlessRun run;
  const auto files = run.files();
  // Not in the form a save writes: any save would show in the bytes.
  const std::string main_text = "2.50\r\n3\r\n-1\r\n";
  write_file(files.main, main_text);
  run.write_items("Oak");
  Script script(run);
  const std::size_t menu = script.keys("4");
  const std::size_t prompt = script.type("Wood");
  run.run();

  const console::Screen& s = run.wait(prompt);
  EXPECT_EQ(row(s, 10), "Enter new item name (No Spaces):");
  // The prompt is 32 characters long and a blank follows it, so grey covers columns 1 to 33 and
  // typing starts in white at column 34.
  EXPECT_EQ(colours(s, 10, 1, 33), (Colours{8, 0}));
  EXPECT_EQ(colours(s, 10, 34, 80), (Colours{15, 0}));
  EXPECT_EQ(s.cursor, (console::Cursor{34, 10}));
  for (int y : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 24, 25})
    for (int x = 1; x <= console::columns; ++x) EXPECT_EQ(s.at(x, y), run.wait(menu).at(x, y)) << x << "," << y;

  const console::Screen& typed = run.wait(prompt + 4);  // just before Enter
  EXPECT_EQ(row(typed, 10), "Enter new item name (No Spaces): Wood");
  EXPECT_EQ(colours(typed, 10, 34, 37), (Colours{15, 0}));

  EXPECT_EQ(read_file(files.items), "Wood");
  EXPECT_EQ(read_file(files.main), main_text);
  EXPECT_FALSE(exists(files.history));
  const console::Screen& after = run.last();
  EXPECT_EQ(row(after, 1), "B: Wood at 2.5 - S: Wood at 3");
  EXPECT_EQ(status_text(after), status_text(run.wait(menu)));
}

// The name is the first run of non-blank characters, cut to 19: "Iron Ore" gives "Iron", and the
// 25 letters A to Y give A to S.
TEST(ItemChange, TakesOneTokenOfTheTypedLines) {
  struct Case {
    std::vector<const char*> lines;
    const char* name;
  };
  const Case cases[] = {
      {{"Wood"}, "Wood"},
      {{"", "   ", "\t Wood  "}, "Wood"},  // lines of blanks keep the prompt waiting
      {{"Iron Ore"}, "Iron"},
      {{"ABCDEFGHIJKLMNOPQRSTUVWXY"}, "ABCDEFGHIJKLMNOPQRS"},
      {{"\xc4pfel\xff"}, "\xc4pfel\xff"},  // bytes above 127 are token characters
      {{"a/b\\c"}, "a/b\\c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessRun run;
    run.write_items("Oak");
    run.keys().keys("4");
    for (const char* line : c.lines) run.keys().type(line);
    run.run();
    EXPECT_EQ(read_file(run.files().items), c.name);
    EXPECT_EQ(row(run.last(), 1), std::string("B: ") + c.name + " at 0 - S: " + c.name + " at 0");
  }
}

// An end-of-input key in place of a name abandons the change: an existing file keeps its bytes,
// and no empty file appears where there was none.
TEST(ItemChange, NoNameLeavesTheItemFileAsItWas) {
  for (int end_key : {console::key::ctrl_z, console::key::ctrl_d}) {
    for (bool had_file : {true, false}) {
      SCOPED_TRACE(std::to_string(end_key) + (had_file ? " with an item file" : " without one"));
      HeadlessRun run;
      if (had_file) run.write_items("Oak");
      run.keys().keys("4");
      run.keys().key(end_key);
      run.run();
      if (had_file)
        EXPECT_EQ(read_file(run.files().items), "Oak");
      else
        EXPECT_FALSE(exists(run.files().items));
      EXPECT_EQ(row(run.last(), 1), had_file ? "B: Oak at 0 - S: Oak at 0" : "B:  at 0 - S:  at 0");
    }
  }
}

// A full disk: every write is refused.
struct FullDisk : store::Disk {
  // Opening is not overridden, so the failure comes only once the new name's bytes are to go out.
  ssize_t write(int, const void*, std::size_t) override {
    errno = ENOSPC;
    return -1;
  }
};

TEST(ItemChange, FailedWriteKeepsTheOldName) {
  HeadlessRun run;
  FullDisk disk;
  run.drive().disk = &disk;
  // This setup does not pass through `disk`: "Oak" reaches the file although `disk` refuses each
  // write.
  run.write_items("Oak");
  run.keys().keys("4");
  run.keys().type("Wood");
  run.run();
  EXPECT_EQ(read_file(run.files().items), "Oak");
  EXPECT_EQ(row(run.last(), 1), "B: Oak at 0 - S: Oak at 0");
}

TEST(ItemChange, RestOfTheLineMeetsTheNextTypedRead) {
  HeadlessRun run;
  run.write_main({2.5});
  Script script(run);
  script.keys("4");
  script.type("Iron Ore");
  // The first "1" answers the main menu and the second the buy screen, hence the 1 added to reach
  // the latter's wait.
  const std::size_t screen = script.keys("11") + 1;
  // "Ore" is no number: the money prompt takes it at once, with no Enter to
  // move the cursor, and the rest of its line goes; the quantity prompt
  // follows on the same row and waits for a line of its own.
  const std::size_t quantity = script.type("4");
  script.keys("2");
  run.run();

  EXPECT_EQ(row(run.wait(screen), 10), "You are buying 0 Iron at 2.5 each.");
  EXPECT_EQ(row(run.wait(quantity), 17), "Enter the money lost : Enter how many Iron's :");
  // The money stays 0, so 4 Iron come to 0 / 4 = 0 each and the balance does not move.
  const std::string entry = "Bought.4.Iron.at.0.each(0gp).Balance:0\r\n";
  EXPECT_EQ(read_file(run.files().history), entry);
  EXPECT_EQ(read_file(run.files().log_dir + "/Iron.txt"), entry);
}

// Unlike a word after a blank, the letters cut off a long name must be dropped. Were "UVWXY" left
// for the money prompt, it would count as a non-number, the money would stay 0 and "25" would
// become the quantity.
TEST(ItemChange, LongNameIsCutAndItsRestReachesNoPrompt) {
  HeadlessRun run;
  run.write_main({2.5});
  run.keys().keys("4");
  run.keys().type("ABCDEFGHIJKLMNOPQRSTUVWXY");
  run.keys().keys("11");
  run.keys().type("25");
  run.keys().type("10");
  run.keys().keys("2");
  run.run();

  const std::string entry = "Bought.10.ABCDEFGHIJKLMNOPQRS.at.2.5.each(25gp).Balance:-25\r\n";
  EXPECT_EQ(read_file(run.files().history), entry);
  EXPECT_EQ(read_file(run.files().log_dir + "/ABCDEFGHIJKLMNOPQRS.txt"), entry);
  EXPECT_EQ(row(run.last(), 1), "B: ABCDEFGHIJKLMNOPQRS at 2.5 - S: ABCDEFGHIJKLMNOPQRS at 0");
}

TEST(ItemChange, SlashesInTheNameStayInsideTheItemLogDirectory) {
  HeadlessRun run;
  const auto files = run.files();
  for (const char* dir : {"vindar/ostrel/specifics", "ostrel/specifics"})
    std::filesystem::create_directories(run.root() + "/" + dir);
  run.write_main({2.5});
  run.write_items("Oak");
  // Where the log would land if its name were taken as a path.
  write_file(run.root() + "/vindar/ostrel.txt", "keep");
  write_file(run.root() + "/ostrel/x.txt", "keep");
  const auto before = testing_support::tree(run.root());

  // With backslashes read as separators too, this name leads from `ostrel/specifics` two levels up
  // and on to `vindar/ostrel.txt`, the first file planted above. The log's file name has an
  // underscore for each slash and backslash instead, while the item file and the entries keep the
  // name as typed.
  const std::string name = "..\\../vindar\\ostrel";
  run.keys().keys("4");
  run.keys().type(name);
  run.keys().keys("11");
  run.keys().type("25 10");
  run.keys().keys("2");
  run.run();

  const std::string entry = "Bought.10." + name + ".at.2.5.each(25gp).Balance:-25\r\n";
  EXPECT_EQ(read_file(files.items), name);
  EXPECT_EQ(read_file(files.history), entry);
  const std::string log = "ostrel/specifics/.._.._vindar_ostrel.txt";
  EXPECT_EQ(read_file(run.root() + "/" + log), entry);

  auto after = testing_support::tree(run.root());
  // Gathers paths that are new, altered or gone; the planted files are not in the expected set, so
  // a change to either fails the test.
  std::set<std::string> changed;
  for (const auto& [path, bytes] : after)
    if (!before.contains(path) || before.at(path) != bytes) changed.insert(path);
  for (const auto& [path, bytes] : before)
    if (!after.contains(path)) changed.insert(path);
  EXPECT_EQ(changed, (std::set<std::string>{"vindar/ostrel/main.txt", "vindar/ostrel/items.txt",
                                            "vindar/ostrel/history.txt", log}));
}

}  // namespace

namespace {

// A disk that fails twice: the write of the main file's new bytes (an I/O
// error), then the rollback's write of the journal's header that says it is
// done, so the journal stands.
class FailsTwice : public store::Disk {
 public:
  int open(const char* path, int flags, mode_t mode) override {
    const int fd = Disk::open(path, flags, mode);
    // `write` gets only a descriptor, so its path is noted here; a reused number takes the path of
    // its latest open.
    if (fd >= 0) paths_[fd] = path;
    return fd;
  }
  ssize_t write(int fd, const void* buf, std::size_t n) override {
    const std::string_view path = paths_[fd];
    // The new bytes may go to the main file itself or to a temporary one, so both names match. The
    // flag lets later writes there pass, which the rollback may need.
    if (!write_failed_ && (path.ends_with("/main.txt") || path.find(".main.txt.tmp-") != path.npos)) {
      write_failed_ = true;
      errno = EIO;
      return -1;
    }
    // Journal writes before the main file's failure pass, so there is a journal to roll back from.
    if (write_failed_ && !unlink_failed_ && path.ends_with(".quorvane-journal")) {
      unlink_failed_ = true;
      errno = EIO;
      return -1;
    }
    return Disk::write(fd, buf, n);
  }
  bool both_failed() const { return write_failed_ && unlink_failed_; }

 private:
  std::map<int, std::string> paths_;
  // Neither flag is cleared once set, which limits each failure to one; `unlink_failed_` records
  // the refused journal write.
  bool write_failed_ = false, unlink_failed_ = false;
};

TEST(ItemChange, TheNameTypedAfterASaveWhoseRollbackLeftItsJournalStandsAfterARestart) {
  HeadlessRun run;
  FailsTwice disk;
  run.drive().disk = &disk;
  run.write_main({2.5, 3, 0});
  run.write_items("Wood");
  Script script(run);
  script.keys("11");
  script.type("25 10");
  // "2" saves the trade and meets both failures; "4" then opens the name prompt from the main
  // menu.
  script.keys("24");
  script.type("Oak");
  script.keys("x");
  run.run();
  // Unless both failures happened, no journal was left over and the checks below would prove
  // nothing.
  ASSERT_TRUE(disk.both_failed());
  EXPECT_EQ(read_file(run.files().items), "Oak");
  // The restart's recovery, before the first load: no stale journal is
  // left to put "Wood" back.
  EXPECT_FALSE(testing_support::journal_stands(run.root()));
  ASSERT_TRUE(store::recover(store::Drive{run.root()}));
  EXPECT_EQ(read_file(run.files().items), "Oak");
}

}  // namespace
