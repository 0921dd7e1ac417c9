// The commands' view of the ledger as it stood before an unfinished action,
// on the disk held in memory: a trade cut short after every one of its
// steps, the main file replaced or only half on its way, is read as before.
// On real files: a second descriptor, whose place the system shares.
#include "store/before_action_disk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "store/journal.h"
#include "store/ledger_files.h"
#include "support/file_tree.h"
#include "support/memory_disk.h"
#include "support/temp_dir.h"

namespace {

using store::Role;
using testing_support::MemoryDisk;

const std::string root = "/drive_c";
const std::string data = root + "/vindar/ostrel/";
const std::string logs_dir = root + "/ostrel/specifics";
const std::string logs = logs_dir + "/";

// The ledger's files before the trade; the trade makes Oak's log.
const std::map<std::string, std::string> ledger_before = {
    {data + "main.txt", "2.5\r\n3\r\n-13\r\n2\r\n0\r\n0\r\n2\r\n"},
    {data + "items.txt", "Wood"},
    {data + "history.txt", "Bought.10.Wood.at.2.5.each(25gp).Balance:-25\r\n"},
    {logs + "Wood.txt", "Bought.10\r\n"},
};
const std::string new_log = logs + "Oak.txt";

// The whole file through the view, read in small pieces as a reader does;
// false when it does not open.
bool read_through(store::Disk& view, const std::string& path, std::string& bytes) {
  const int fd = view.open(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  bytes.clear();
  char piece[7];
  for (ssize_t k; (k = view.read(fd, piece, sizeof piece)) > 0;) bytes.append(piece, static_cast<std::size_t>(k));
  view.close(fd);
  return true;
}

TEST(BeforeActionDiskInMemory, ShowsTheLedgerAsBeforeATradeCutAfterAnyStep) {
  MemoryDisk disk;
  const store::Drive drive{root, &disk};
  disk.mkdir(root.c_str(), 0755);
  store::make_directories(drive);
  for (const auto& [path, bytes] : ledger_before) disk.put(path, bytes);
  disk.record();
  {
    store::Action trade(drive, {});
    trade.appends(Role::history);
    trade.appends(Role::item_log, "Oak");
    trade.replaces(Role::main);
    ASSERT_TRUE(trade.begin());
    ASSERT_TRUE(trade.append(Role::history, "Bought.4.Oak.at.1.each(4gp).Balance:-29\r\n"));
    ASSERT_TRUE(trade.append(Role::item_log, "Bought.4\r\n", "Oak"));
    ASSERT_TRUE(trade.replace(Role::main, "2.5\r\n3\r\n-17\r\n2\r\n0\r\n0\r\n2\r\n"));
    ASSERT_TRUE(trade.commit());
  }

  int unfinished = 0, main_replaced = 0;
  for (std::size_t cut = 0; cut <= disk.changes(); ++cut) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(disk.changes()) + " changes");
    MemoryDisk at;
    disk.power_cut(cut, MemoryDisk::Loss(cut, false), at);
    store::BeforeActionDisk view(store::Drive{root, &at});
    if (!view.unfinished()) continue;  // no whole journal: nothing to see past
    ++unfinished;
    std::string now;
    if (at.get(data + "main.txt", now) && now != ledger_before.at(data + "main.txt")) ++main_replaced;

    for (const auto& [path, before] : ledger_before) {
      std::string bytes;
      EXPECT_TRUE(read_through(view, path, bytes)) << path;
      EXPECT_EQ(bytes, before) << path;
      struct stat st;
      ASSERT_EQ(view.stat(path.c_str(), &st), 0) << path;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
      EXPECT_EQ(static_cast<std::size_t>(st.st_size), before.size()) << path;
    }
    struct stat st;
    EXPECT_EQ(view.open(new_log.c_str(), O_RDONLY, 0), -1);
    EXPECT_NE(view.stat(new_log.c_str(), &st), 0);
    std::vector<std::string> names;
    ASSERT_TRUE(view.list_dir(logs_dir.c_str(), names));
    EXPECT_EQ(names, std::vector<std::string>{"Wood.txt"});

    // A positioned read and a second descriptor see the old bytes too, each
    // in its own place.
    const std::string& main_before = ledger_before.at(data + "main.txt");
    const int fd = view.open((data + "main.txt").c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    char first[5] = {};
    ASSERT_EQ(view.read(fd, first, 3), 3);
    const int again = view.reopen(fd);
    ASSERT_GE(again, 0);
    char middle[64] = {};
    EXPECT_EQ(view.pread(again, middle, sizeof middle, 5), static_cast<ssize_t>(main_before.size() - 5));
    EXPECT_EQ(std::string(middle), main_before.substr(5));
    EXPECT_EQ(std::string(first), main_before.substr(0, 3));
    view.close(again);
    view.close(fd);
    EXPECT_EQ(view.open((data + "main.txt").c_str(), O_WRONLY, 0), -1) << "the view writes nothing";
  }
  // The cuts reached both sides of the main file's rename.
  EXPECT_GT(unfinished, main_replaced);
  EXPECT_GT(main_replaced, 0);
}

// A descriptor reopened from another shares its place on real files: each
// still reads the file appended to no further than its size before.
TEST(BeforeActionDiskOnRealFiles, AReopenedDescriptorReadsOnlyTheBytesBefore) {
  testing_support::TempDir dir;
  const store::Drive drive{dir.path()};
  store::make_directories(drive);
  const std::string history = dir / "vindar/ostrel/history.txt";
  const std::string before = "Sold.1\r\nSold.2\r\n";
  testing_support::write_file(history, before);
  store::Action trade(drive, {});
  trade.appends(Role::history);
  ASSERT_TRUE(trade.begin());
  ASSERT_TRUE(trade.append(Role::history, "Bought.3\r\n"));

  store::BeforeActionDisk view(drive);
  ASSERT_TRUE(view.unfinished());
  const int fd = view.open(history.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  char buf[64];
  ASSERT_EQ(view.read(fd, buf, 4), 4);
  const int again = view.reopen(fd);
  ASSERT_GE(again, 0);
  ssize_t k = view.read(fd, buf, sizeof buf);
  ASSERT_GT(k, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(k)), before.substr(4));
  k = view.read(again, buf, sizeof buf);
  ASSERT_GT(k, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(k)), before.substr(4));
  EXPECT_EQ(view.read(again, buf, sizeof buf), 0);
  view.close(again);
  view.close(fd);
}

}  // namespace

namespace {

// The journal is kept and written over by the next action: old bytes read
// from it after that are no longer the old file's, so the read fails rather
// than give them.
TEST(BeforeActionDiskOnRealFiles, OldBytesFromTheJournalAreNotReadOnceTheNextActionWritesOverThem) {
  testing_support::TempDir dir;
  const store::Drive drive{dir.path()};
  store::make_directories(drive);
  const std::string main = dir / "vindar/ostrel/main.txt";
  const std::string old(5000, '1');
  testing_support::write_file(main, old);
  auto begin_save = [&](store::Action& a, char digit) {
    a.replaces(Role::main);
    a.appends(Role::history);
    ASSERT_TRUE(a.begin());
    ASSERT_TRUE(a.replace(Role::main, std::string(5000, digit)));
  };
  store::Action first(drive, {});
  begin_save(first, '2');

  store::BeforeActionDisk view(drive);
  ASSERT_TRUE(view.unfinished());
  const int fd = view.open(main.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  char buf[100];
  ASSERT_EQ(view.read(fd, buf, sizeof buf), 100);
  EXPECT_EQ(std::string(buf, sizeof buf), old.substr(0, 100));
  ASSERT_TRUE(first.commit());
  // Still the old bytes: the journal is idle, not yet written over.
  ASSERT_EQ(view.read(fd, buf, sizeof buf), 100);
  EXPECT_EQ(std::string(buf, sizeof buf), old.substr(100, 100));

  store::Action second(drive, {});
  begin_save(second, '3');
  EXPECT_EQ(view.read(fd, buf, sizeof buf), -1);
  EXPECT_EQ(view.pread(fd, buf, sizeof buf, 0), -1);
  view.close(fd);
  ASSERT_TRUE(second.commit());
}

}  // namespace
