// The start-up recovery: what it removes and what it never touches, journals
// it did not write, and a journal left by a failed rollback in the running
// program. (Every step of every action is cut in tests/faults.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "store/journal.h"
#include "store/ledger_files.h"
#include "support/file_tree.h"
#include "support/step_disk.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using store::Role;
using testing_support::exists;
using testing_support::read_file;
using testing_support::StepDisk;
using testing_support::write_file;

class Recovery : public ::testing::Test {
 protected:
  Recovery() : drive_{dir_.path()} {
    store::make_directories(drive_);
    write_file(data("main.txt"), "1\r\n");
    write_file(data("items.txt"), "Wood");
    write_file(data("history.txt"), "Sold.1\r\n");
  }
  std::string data(const std::string& name) const { return dir_ / ("vindar/ostrel/" + name); }
  std::string journal() const { return data(".quorvane-journal"); }

  // Begins an action on the history file, an item log and the main file, and
  // dies right after the history append: the whole journal stays behind.
  void die_after_first_change(const std::string& item = "Wood") {
    StepDisk count;
    int journaled = 0;
    {
      store::Drive counted{dir_.path(), &count};
      store::Action a(counted);
      declare(a, item);
      ASSERT_TRUE(a.begin());
      journaled = count.steps();
      ASSERT_TRUE(a.commit());  // no change: the journal only goes
    }
    // The append's open, write, fsync and close, then nothing more.
    StepDisk dies(StepDisk::Mode::stop, journaled + 5);
    store::Drive dying{dir_.path(), &dies};
    store::Action b(dying);
    declare(b, item);
    ASSERT_TRUE(b.begin());
    ASSERT_TRUE(b.append(Role::history, "Bought.2\r\n"));
    EXPECT_FALSE(b.append(Role::item_log, "Bought.2\r\n", item));
    ASSERT_TRUE(exists(journal()));
  }
  static void declare(store::Action& a, const std::string& item) {
    a.appends(Role::history);
    a.appends(Role::item_log, item);
    a.replaces(Role::main);
  }

  testing_support::TempDir dir_;
  store::Drive drive_;
};

TEST_F(Recovery, RemovesTheJournalAndTheSavesTemporaryFilesAndNothingElse) {
  const char* const gone[] = {".main.txt.tmp", ".items.txt.tmp-Ab12Cd", ".HISTORY.TXT.tmp-x7y8z9", ".fullhist.txt.tmp-undone"};
  const char* const kept[] = {".main.txt.tmp.keep", ".main.txt.tmp-", ".main.txt.tmp-abc", ".main.txt.tmp-abcdefg",
                              ".main.txt.tmp-a.b.c.", "notes.txt", ".other.txt.tmp", "main.txt.tmp"};
  for (const char* name : gone) write_file(data(name), "half");
  for (const char* name : kept) write_file(data(name), "mine");
  fs::create_directory(data(".history.txt.tmp-dir123"));
  write_file(dir_ / "ostrel/specifics/.main.txt.tmp", "a log folder is not searched");
  write_file(journal(), "QVJ1 cut short");
  const testing_support::Tree before = testing_support::tree(dir_.path());

  ASSERT_TRUE(store::recover(drive_));
  testing_support::Tree expected = before;
  for (const char* name : gone) expected.erase(std::string("vindar/ostrel/") + name);
  expected.erase("vindar/ostrel/.quorvane-journal");
  EXPECT_EQ(testing_support::tree(dir_.path()), expected);
}

TEST_F(Recovery, UndoesAWholeJournalAndThenHasNothingLeftToDo) {
  die_after_first_change();
  EXPECT_EQ(read_file(data("history.txt")), "Sold.1\r\nBought.2\r\n");
  ASSERT_TRUE(store::recover(drive_));
  const testing_support::Tree expected = testing_support::tree(dir_.path());
  EXPECT_EQ(read_file(data("history.txt")), "Sold.1\r\n");
  EXPECT_FALSE(exists(dir_ / "ostrel/specifics/Wood.txt"));
  EXPECT_FALSE(exists(journal()));
  // Recovery on the same drive again changes nothing.
  ASSERT_TRUE(store::recover(drive_));
  EXPECT_EQ(testing_support::tree(dir_.path()), expected);
}

TEST_F(Recovery, AJournalWithAnItemNameClimbingOutStaysInsideTheItemLogFolder) {
  // The log of "../../../outside" is ".._.._.._outside.txt" in the log folder;
  // a file of that name outside the drive must survive the undoing.
  write_file(dir_ / "../outside.txt", "not the ledger's");
  die_after_first_change("../../../outside");
  write_file(dir_ / "ostrel/specifics/.._.._.._outside.txt", "Bought.2\r\n");  // as if its append had landed
  ASSERT_TRUE(store::recover(drive_));
  EXPECT_FALSE(exists(dir_ / "ostrel/specifics/.._.._.._outside.txt"));
  EXPECT_EQ(read_file(dir_ / "../outside.txt"), "not the ledger's");
  fs::remove(dir_ / "../outside.txt");
}

TEST_F(Recovery, AJournalThatDoesNotReadAsOneOnlyGoes) {
  die_after_first_change();
  // The same journal with a byte changed: its checksum no longer holds.
  std::string bytes = read_file(journal());
  bytes[6] ^= 1;
  write_file(journal(), bytes);
  const testing_support::Tree before = testing_support::tree(dir_.path());
  ASSERT_TRUE(store::recover(drive_));
  testing_support::Tree expected = before;
  expected.erase("vindar/ostrel/.quorvane-journal");
  EXPECT_EQ(testing_support::tree(dir_.path()), expected);
}

TEST_F(Recovery, AJournalAFailedRollbackLeftIsUndoneBeforeTheNextActionBegins) {
  die_after_first_change();
  store::Prices p{};
  p[store::slot::balance] = 5;
  store::record_trade(drive_, "Sold.3", p, "Wood");
  EXPECT_EQ(read_file(data("history.txt")), "Sold.1\r\nSold.3\r\n");
  EXPECT_EQ(read_file(dir_ / "ostrel/specifics/Wood.txt"), "Sold.3\r\n");
  EXPECT_EQ(read_file(data("main.txt")), store::main_file_text(p));
  EXPECT_FALSE(exists(journal()));
}

TEST_F(Recovery, AnActionWhoseJournalCannotBeWrittenChangesNoFile) {
  // A directory where the journal goes: no journal, so no change at all.
  fs::create_directory(journal());
  const testing_support::Tree before = testing_support::tree(dir_.path());
  store::record_trade(drive_, "Sold.3", store::Prices{}, "Wood");
  EXPECT_EQ(testing_support::tree(dir_.path()), before);
  EXPECT_FALSE(store::recover(drive_));  // and recovery leaves it alone
  EXPECT_EQ(testing_support::tree(dir_.path()), before);
}

// A folder that takes no new file (no write permission on it) while its files
// may be written: no journal can be made there, and the changes go without
// one, each file on its own, the saves written in place.
class NoNewFile : public store::Disk {
 public:
  int open(const char* path, int flags, mode_t mode) override {
    struct stat st;
    if ((flags & O_CREAT) != 0 && ::lstat(path, &st) != 0) {
      errno = EACCES;
      return -1;
    }
    return Disk::open(path, flags, mode);
  }
};

TEST_F(Recovery, AFolderThatTakesNoNewFileGetsTheChangesWithoutAJournal) {
  write_file(dir_ / "ostrel/specifics/Wood.txt", "");
  NoNewFile disk;
  const store::Drive drive{dir_.path(), &disk};
  store::Prices p{};
  p[store::slot::balance] = 5;
  store::record_trade(drive, "Sold.3", p, "Wood");
  EXPECT_EQ(read_file(data("history.txt")), "Sold.1\r\nSold.3\r\n");
  EXPECT_EQ(read_file(dir_ / "ostrel/specifics/Wood.txt"), "Sold.3\r\n");
  EXPECT_EQ(read_file(data("main.txt")), store::main_file_text(p));
  EXPECT_FALSE(exists(journal()));
}

}  // namespace
