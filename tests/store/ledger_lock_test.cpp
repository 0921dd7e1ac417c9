// The ledger lock in one process: a second open of the folder stands for
// another program (an flock is held per open file, so it meets the lock).
#include "store/ledger_lock.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "store/ledger_files.h"
#include "support/memory_disk.h"
#include "support/temp_dir.h"

namespace {

using store::LedgerLock;
using State = LedgerLock::State;

// An flock on `dir` held until release() or the end of the object.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << dir;
  }
  ~OtherProgram() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST(LedgerLock, FollowsTheNearestFolderThatExistsUpToTheDataFolder) {
  testing_support::TempDir root;
  const store::Drive drive{root.path()};
  const std::string data = root / "vindar/ostrel";
  LedgerLock lock;
  {
    // Nothing of the ledger yet: the drive's own folder.
    OtherProgram other(root.path());
    EXPECT_EQ(lock.take(drive), State::busy);
    EXPECT_EQ(lock.holder(), ::getpid()) << "the system names the process that holds it";
    EXPECT_EQ(lock.refusal("R"), "the ledger in R is open in another window (process " + std::to_string(::getpid()) + ")");
  }
  ASSERT_EQ(lock.take(drive), State::held);
  EXPECT_FALSE(lock.on_data_folder());

  // Once the data folder exists the lock moves there; while another holds
  // it, the lock held stays held.
  std::filesystem::create_directories(data);
  {
    OtherProgram other(data);
    EXPECT_EQ(lock.take(drive), State::busy);
    EXPECT_TRUE(lock.held());
    EXPECT_FALSE(lock.on_data_folder());
  }
  EXPECT_EQ(lock.take(drive), State::held);
  EXPECT_TRUE(lock.on_data_folder());
  {
    // The drive's own folder is free again: only the data folder is held.
    OtherProgram other(root.path());
    LedgerLock second;
    EXPECT_EQ(second.take(drive), State::busy);
  }
}

TEST(LedgerLock, FolderNamesThatAreFilesPassTheTurnUpwards) {
  testing_support::TempDir root;
  testing_support::write_file(root / "vindar", "a file where the folder should be");
  const store::Drive drive{root.path()};
  LedgerLock lock;
  EXPECT_EQ(lock.take(drive), State::held);
  LedgerLock second;
  EXPECT_EQ(second.take(drive), State::busy);
}

TEST(LedgerLock, MissingDriveIsAbsentAndAnUnreadableFolderSaysWhy) {
  testing_support::TempDir root;
  LedgerLock lock;
  EXPECT_EQ(lock.take(store::Drive{root / "gone"}), State::absent);
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  std::filesystem::create_directories(root / "vindar/ostrel");
  ::chmod((root / "vindar/ostrel").c_str(), 0300);
  EXPECT_EQ(lock.take(store::Drive{root.path()}), State::failed);
  EXPECT_EQ(lock.refusal("R"), root / "vindar/ostrel: Permission denied");
  ::chmod((root / "vindar/ostrel").c_str(), 0700);
}

TEST(LedgerLock, WaitingTakesTheLockOnceTheOtherLetsGoAndGivesUpAfterItsSeconds) {
  testing_support::TempDir root;
  std::filesystem::create_directories(root / "vindar/ostrel");
  const store::Drive drive{root.path()};
  OtherProgram other(root / "vindar/ostrel");
  LedgerLock lock;
  EXPECT_EQ(lock.take_waiting(drive, 0), State::busy);
  std::thread letting_go([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    other.release();
  });
  EXPECT_EQ(lock.take_waiting(drive, 20), State::held);
  letting_go.join();
  EXPECT_TRUE(lock.on_data_folder());
}

}  // namespace

// The lock goes through the drive's disk: on the disk held in memory it
// follows the nearest folder as on real folders, and is let go with the lock.
TEST(LedgerLock, IsTakenThroughTheDrivesDisk) {
  testing_support::MemoryDisk disk;
  const store::Drive drive{"/drive_c", &disk};
  {
    LedgerLock lock;
    EXPECT_EQ(lock.take(drive), State::absent);
    disk.mkdir("/drive_c", 0755);
    ASSERT_EQ(lock.take(drive), State::held);
    EXPECT_FALSE(lock.on_data_folder());
    LedgerLock second;
    EXPECT_EQ(second.take(drive), State::busy);
    EXPECT_EQ(second.holder(), 0) << "no process holds a folder held in memory";
    store::make_directories(drive);
    EXPECT_EQ(lock.take(drive), State::held);
    EXPECT_TRUE(lock.on_data_folder());
    EXPECT_EQ(second.take(drive), State::busy);
    EXPECT_EQ(disk.open_descriptors(), 1u) << "only the data folder's lock is open";
  }
  EXPECT_EQ(disk.open_descriptors(), 0u);
  LedgerLock after;
  EXPECT_EQ(after.take(drive), State::held);
}
