// The start-up recovery: what it removes and what it never touches, journals
// it did not write, and a journal left by a failed rollback in the running
// program. (Every step of every action is cut in tests/faults.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "store/before_action_disk.h"
#include "store/journal.h"
#include "store/ledger_files.h"
#include "store/trade_record.h"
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
    for (int pass = 0; pass < 2; ++pass) {
      // The first makes the journal, the second uses it as it is kept.
      store::Drive counted{dir_.path(), &count};
      store::Action a(counted, {});
      declare(a, item);
      const int before = count.steps();
      ASSERT_TRUE(a.begin());
      journaled = count.steps() - before;
      ASSERT_TRUE(a.commit());  // no change: the journal is only left idle
    }
    // The append's open, write, fsync and close, then nothing more.
    StepDisk dies(StepDisk::Mode::stop, journaled + 5);
    store::Drive dying{dir_.path(), &dies};
    store::Action b(dying, {});
    declare(b, item);
    ASSERT_TRUE(b.begin());
    ASSERT_TRUE(b.append(Role::history, "Bought.2\r\n"));
    EXPECT_FALSE(b.append(Role::item_log, "Bought.2\r\n", item));
    ASSERT_TRUE(testing_support::journal_stands(dir_.path()));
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
  EXPECT_FALSE(testing_support::journal_stands(dir_.path()));
  // Recovery on the same drive again changes nothing.
  ASSERT_TRUE(store::recover(drive_));
  EXPECT_EQ(testing_support::tree(dir_.path()), expected);
}

TEST_F(Recovery, AJournalWithAnItemNameClimbingOutStaysInsideTheItemLogFolder) {
  // The log of "../../../<name>" is ".._.._.._<name>.txt" in the log folder;
  // a file of that name outside the drive, beside it (named after the drive,
  // so that runs side by side do not meet), must survive the undoing.
  const std::string name = fs::path(dir_.path()).filename().string() + "-outside";
  const std::string outside = dir_ / ("../" + name + ".txt");
  write_file(outside, "not the ledger's");
  die_after_first_change("../../../" + name);
  write_file(dir_ / ("ostrel/specifics/.._.._.._" + name + ".txt"), "Bought.2\r\n");  // as if its append had landed
  ASSERT_TRUE(store::recover(drive_));
  EXPECT_FALSE(exists(dir_ / ("ostrel/specifics/.._.._.._" + name + ".txt")));
  EXPECT_EQ(read_file(outside), "not the ledger's");
  fs::remove(outside);
}

TEST_F(Recovery, AJournalThatDoesNotReadAsOneOnlyGoes) {
  // The journal holds its header (37 bytes), then the history ('A', 'h', a
  // name length of 0, its size before), Wood's log, absent ('N', 'l', 4,
  // "Wood"), and the main file ('R', 'm', 0, the length of its old bytes,
  // "1\r\n").
  struct Damage {
    const char* what;
    std::size_t at;
  };
  const Damage damages[] = {
      {"the first name's length: no longer a list of files", 39},
      {"the history's size before, which still reads as one", 41},
      {"one of the main file's old bytes", 69},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    write_file(data("history.txt"), "Sold.1\r\n");
    die_after_first_change();
    std::string bytes = read_file(journal());
    ASSERT_GT(bytes.size(), 71u);
    ASSERT_EQ(bytes.substr(69, 3), "1\r\n");
    bytes[d.at] ^= 1;
    write_file(journal(), bytes);
    const testing_support::Tree before = testing_support::tree(dir_.path());
    // Dropped for its checksum: the files stay as they are.
    ASSERT_TRUE(store::recover(drive_));
    testing_support::Tree expected = before;
    expected.erase("vindar/ostrel/.quorvane-journal");
    EXPECT_EQ(testing_support::tree(dir_.path()), expected);
  }
}

TEST_F(Recovery, AMainFileThatBecameAFolderSinceTheCrashStillLetsTheRecoveryFinish) {
  die_after_first_change();
  fs::remove(data("main.txt"));
  fs::create_directory(data("main.txt"));
  ASSERT_TRUE(store::recover(drive_));
  EXPECT_FALSE(testing_support::journal_stands(dir_.path()));
  EXPECT_EQ(read_file(data("history.txt")), "Sold.1\r\n");
  // A trade while the folder stands changes no file (it cannot take the
  // table); once it is gone, the next trade is recorded.
  store::record_trade(drive_, {}, "Sold.3", store::Prices{}, "Wood");
  EXPECT_EQ(read_file(data("history.txt")), "Sold.1\r\n");
  fs::remove(data("main.txt"));
  store::record_trade(drive_, {}, "Sold.3", store::Prices{}, "Wood");
  EXPECT_EQ(read_file(data("history.txt")), "Sold.1\r\nSold.3\r\n");
  EXPECT_EQ(read_file(data("main.txt")), store::main_file_text(store::Prices{}));
}

// A disk on which the main file may not be written (as for a user who may
// not, whoever runs the test).
class MainWriteProtected : public store::Disk {
 public:
  int access(const char* path, int mode) override {
    if ((mode & W_OK) != 0 && std::string_view(path).ends_with("/main.txt")) {
      errno = EACCES;
      return -1;
    }
    return Disk::access(path, mode);
  }
};

TEST_F(Recovery, AFileThatCannotTakeItsChangeChangesNoFileWhateverWayItRefuses) {
  struct Refusal {
    const char* what;
    std::function<void(const std::string&)> make;  // given the main file's path
    bool protect;
  };
  const Refusal refusals[] = {
      {"write-protected", [](const std::string&) {}, true},
      {"a pipe", [](const std::string& p) {
         fs::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
       }, false},
      {"a folder", [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       }, false},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    testing_support::TempDir dir;
    MainWriteProtected protected_disk;
    const store::Drive drive{dir.path(), r.protect ? &protected_disk : &store::system_disk()};
    store::make_directories(drive);
    write_file(dir / "vindar/ostrel/main.txt", "1\r\n");
    write_file(dir / "vindar/ostrel/history.txt", "Sold.1\r\n");
    r.make(dir / "vindar/ostrel/main.txt");
    // (Read without the main file: a pipe would hold the reading.)
    auto files = [&] {
      testing_support::Tree t;
      t["history"] = read_file(dir / "vindar/ostrel/history.txt");
      t["logs"] = std::to_string(std::distance(fs::directory_iterator(dir / "ostrel/specifics"), {}));
      t["data folder"] = std::to_string(std::distance(fs::directory_iterator(dir / "vindar/ostrel"), {}));
      return t;
    };
    const testing_support::Tree before = files();
    store::record_trade(drive, {}, "Sold.3", store::Prices{}, "Wood");
    EXPECT_EQ(files(), before);
    if (!r.protect) continue;
    EXPECT_EQ(read_file(dir / "vindar/ostrel/main.txt"), "1\r\n");
  }
}

TEST_F(Recovery, AMissingItemLogFolderIsMadeAgainForTheTrade) {
  fs::remove_all(dir_ / "ostrel");
  store::record_trade(drive_, {}, "Sold.3", store::Prices{}, "Wood");
  EXPECT_EQ(read_file(data("history.txt")), "Sold.1\r\nSold.3\r\n");
  EXPECT_EQ(read_file(dir_ / "ostrel/specifics/Wood.txt"), "Sold.3\r\n");
}

TEST_F(Recovery, AJournalAFailedRollbackLeftIsUndoneBeforeTheNextActionBegins) {
  die_after_first_change();
  store::Prices p{};
  p[store::slot::balance] = 5;
  store::record_trade(drive_, {}, "Sold.3", p, "Wood");
  EXPECT_EQ(read_file(data("history.txt")), "Sold.1\r\nSold.3\r\n");
  EXPECT_EQ(read_file(dir_ / "ostrel/specifics/Wood.txt"), "Sold.3\r\n");
  EXPECT_EQ(read_file(data("main.txt")), store::main_file_text(p));
  EXPECT_FALSE(testing_support::journal_stands(dir_.path()));
}

TEST_F(Recovery, AnActionWhoseJournalCannotBeWrittenChangesNoFile) {
  // A directory where the journal goes: no journal, so no change at all.
  fs::create_directory(journal());
  const testing_support::Tree before = testing_support::tree(dir_.path());
  store::record_trade(drive_, {}, "Sold.3", store::Prices{}, "Wood");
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
  int access(const char* path, int mode) override {
    struct stat st;
    if ((mode & W_OK) != 0 && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
      errno = EACCES;
      return -1;
    }
    return Disk::access(path, mode);
  }
  int rename(const char*, const char*) override {
    errno = EACCES;
    return -1;
  }
  int unlink(const char* path) override {
    struct stat st;
    errno = ::lstat(path, &st) == 0 ? EACCES : ENOENT;
    return -1;
  }
};

// The journal kept from an action before the folder stopped taking new
// files is still written: the copy's history is emptied where it stands,
// its old bytes in the journal, and a cut copy is undone.
TEST_F(Recovery, AFolderThatTakesNoNewFileStillHasTheJournalKeptThere) {
  store::record_trade(drive_, {}, "Sold.2", store::Prices{}, "Wood");  // the journal is made
  write_file(data("fullhist.txt"), "");
  NoNewFile disk;
  const store::Drive drive{dir_.path(), &disk};
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut after the history is emptied" : "whole");
    const testing_support::Tree before = testing_support::tree(dir_.path());
    {
      store::Action copy(drive, {});
      copy.appends(Role::full_history);
      copy.replaces(Role::history);
      ASSERT_TRUE(copy.begin());
      ASSERT_TRUE(copy.append(Role::full_history, "\r\nSold.1\r\nSold.2"));
      ASSERT_TRUE(copy.empty(Role::history));
      EXPECT_EQ(read_file(data("history.txt")), "");
      if (!cut) {
        ASSERT_TRUE(copy.commit());
        break;
      }
      testing_support::TempDir crashed;
      fs::copy(dir_.path(), crashed.path(), fs::copy_options::recursive);
      ASSERT_TRUE(store::recover(store::Drive{crashed.path()}));
      EXPECT_EQ(testing_support::tree(crashed.path()), before);
    }  // not committed: rolled back as it goes
    EXPECT_EQ(testing_support::tree(dir_.path()), before);
  }
  EXPECT_EQ(read_file(data("history.txt")), "");
  EXPECT_EQ(read_file(data("fullhist.txt")), "\r\nSold.1\r\nSold.2");
  EXPECT_FALSE(testing_support::journal_stands(dir_.path()));
}

TEST_F(Recovery, AFolderThatTakesNoNewFileGetsTheChangesWithoutAJournal) {
  write_file(dir_ / "ostrel/specifics/Wood.txt", "");
  NoNewFile disk;
  const store::Drive drive{dir_.path(), &disk};
  store::Prices p{};
  p[store::slot::balance] = 5;
  store::record_trade(drive, {}, "Sold.3", p, "Wood");
  EXPECT_EQ(read_file(data("history.txt")), "Sold.1\r\nSold.3\r\n");
  EXPECT_EQ(read_file(dir_ / "ostrel/specifics/Wood.txt"), "Sold.3\r\n");
  EXPECT_EQ(read_file(data("main.txt")), store::main_file_text(p));
  EXPECT_FALSE(testing_support::journal_stands(dir_.path()));
}

TEST_F(Recovery, AChangeToAnUndeclaredFileAndACommitWithAnAppendOpenAreRefused) {
  const testing_support::Tree before = testing_support::tree(dir_.path());
  {
    store::Action a(drive_, {});
    a.appends(Role::history);
    ASSERT_TRUE(a.begin());
    EXPECT_THROW((void)a.replace(Role::main, "2\r\n"), std::logic_error);
    EXPECT_THROW((void)a.append(Role::item_log, "Sold.3\r\n", "Wood"), std::logic_error);
    EXPECT_THROW(a.replaces(Role::main), std::logic_error);
    store::Appender out = a.appender(Role::history);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out.add("Sold.3\r\n"));
    // Not fsynced yet: the commit would promise bytes that may not last.
    EXPECT_THROW((void)a.commit(), std::logic_error);
    EXPECT_THROW((void)a.appender(Role::history), std::logic_error);
  }
  // Never committed: rolled back as it went.
  EXPECT_EQ(testing_support::tree(dir_.path()), before);
  {
    // An appender left unfinished fails its action.
    store::Action a(drive_, {});
    a.appends(Role::history);
    ASSERT_TRUE(a.begin());
    {
      store::Appender out = a.appender(Role::history);
      ASSERT_TRUE(out.add("Sold.4\r\n"));
    }
    EXPECT_TRUE(a.failed());
    EXPECT_FALSE(a.commit());
  }
  // Never committed: rolled back as it went.
  EXPECT_EQ(testing_support::tree(dir_.path()), before);
}

// A disk whose renames fail, as on one that has begun to fail.
class NoRename : public store::Disk {
 public:
  int rename(const char*, const char*) override {
    errno = EIO;
    return -1;
  }
};

// The copy keeps the old history under its aside name until the commit
// instead of copying it into the journal: the journal stays small, the
// commands' view reads the old history meanwhile, a start after a crash puts
// it back, and one left over by an earlier action is never taken for it.
TEST_F(Recovery, TheCopySetsTheOldHistoryAsideAndACrashPutsItBack) {
  std::string old_history;
  for (int i = 0; i < 500; ++i) old_history += "Sold." + std::to_string(i) + "\r\n";
  write_file(data("history.txt"), old_history);
  write_file(data(".history.txt.tmp-before"), "an earlier history\r\n");
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(data("history.txt"), mode);
  const testing_support::Tree before = testing_support::tree(dir_.path());
  const std::string aside = data(".history.txt.tmp-before");
  store::Action copy(drive_, {});
  copy.appends(Role::full_history);
  copy.replaces(Role::history);
  ASSERT_TRUE(copy.begin());
  EXPECT_FALSE(exists(aside)) << "a leftover aside file goes before the journal names it";
  EXPECT_LT(fs::file_size(journal()), 100u) << "the journal holds none of the history";
  ASSERT_TRUE(copy.append(Role::full_history, old_history));

  // Cut before the history was set aside, and after.
  for (const bool set_aside : {false, true}) {
    SCOPED_TRACE(set_aside ? "after the history was set aside" : "before");
    if (set_aside) {
      ASSERT_TRUE(copy.empty(Role::history));
      EXPECT_EQ(read_file(data("history.txt")), "");
      EXPECT_EQ(read_file(aside), old_history);
    }
    {
      store::BeforeActionDisk view(drive_);
      ASSERT_TRUE(view.unfinished());
      const int fd = view.open(data("history.txt").c_str(), O_RDONLY, 0);
      ASSERT_GE(fd, 0);
      std::string seen(old_history.size() + 1, '\0');
      EXPECT_EQ(view.pread(fd, seen.data(), seen.size(), 0), static_cast<ssize_t>(old_history.size()));
      seen.resize(old_history.size());
      EXPECT_EQ(seen, old_history);
      struct stat st;
      ASSERT_EQ(view.fstat(fd, &st), 0);
      EXPECT_EQ(static_cast<std::size_t>(st.st_size), old_history.size());
      view.close(fd);
    }
    testing_support::TempDir crashed;
    fs::copy(dir_.path(), crashed.path(), fs::copy_options::recursive);
    if (set_aside) {
      // A recovery that cannot give the history its name back keeps the
      // journal, and the aside file with it, for the next start.
      NoRename failing;
      EXPECT_FALSE(store::recover(store::Drive{crashed.path(), &failing}));
      EXPECT_EQ(read_file(crashed / "vindar/ostrel/.history.txt.tmp-before"), old_history);
      EXPECT_TRUE(testing_support::journal_stands(crashed.path()));
    }
    ASSERT_TRUE(store::recover(store::Drive{crashed.path()}));
    testing_support::Tree expected = before;
    expected.erase("vindar/ostrel/.history.txt.tmp-before");
    EXPECT_EQ(testing_support::tree(crashed.path()), expected);
  }
  ASSERT_TRUE(copy.commit());
  EXPECT_FALSE(exists(aside));
  EXPECT_FALSE(testing_support::journal_stands(dir_.path()));
  EXPECT_EQ(read_file(data("history.txt")), "");
  EXPECT_EQ(fs::status(data("history.txt")).permissions() & fs::perms::all, mode) << "the new history keeps the mode";
  EXPECT_EQ(read_file(data("fullhist.txt")), old_history);
}

}  // namespace
