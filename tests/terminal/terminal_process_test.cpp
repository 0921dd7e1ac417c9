// The built program on a pseudo-terminal as a process among others: a drive
// it cannot write, signals that were ignored when it started, a file-size
// limit, stops and hang-ups from outside, a terminal that does not read,
// sizes from the environment and descriptors left non-blocking.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "faults/fault_support.h"
#include "support/temp_dir.h"

namespace faults {
namespace {

using namespace std::chrono_literals;

// Drive C: write-protected and without data files: the start goes ahead, a
// purchase shows its new balance, which lives on in memory from pass to
// pass, and "X" (start-up again) shows 0; nothing reaches the drive.
TEST(TerminalProcess, WriteProtectedDriveWithoutDataFilesRunsOnInMemory) {
  Sandbox box;
  std::unique_ptr<Tmpfs> disk;
  if (::geteuid() == 0) {
    // Root writes through any mode: only a read-only mount stops it.
    disk = std::make_unique<Tmpfs>(box.drive(), 64 * 1024);
    if (!disk->mounted() || !disk->make_read_only()) GTEST_SKIP() << disk->why();
  } else {
    ::chmod(box.drive().c_str(), 0555);
  }
  ASSERT_NE(::access(box.drive().c_str(), W_OK), 0) << "the drive can still be written";

  PtyProgram p(box.launch());
  ASSERT_TRUE(settles(p));
  ASSERT_TRUE(shows_menu(p.screen())) << describe(p);
  ASSERT_TRUE(record_purchase(p, "25", "10"));
  EXPECT_EQ(p.row(25).substr(0, 15), "Balance: -25 ; ") << describe(p);
  EXPECT_EQ(p.row(1), "B:  at 2.5 - S:  at 0");
  p.send("X");
  ASSERT_TRUE(settles(p));
  EXPECT_EQ(p.row(25).substr(0, 14), "Balance: 0 ; C") << describe(p);
  EXPECT_TRUE(exits_normally(p));
  EXPECT_EQ(p.errors(), "");
  EXPECT_TRUE(std::filesystem::is_empty(box.drive()));
  ::chmod(box.drive().c_str(), 0755);
}

}  // namespace
}  // namespace faults
