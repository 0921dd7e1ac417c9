// Where drive C: is found: a relative XDG_DATA_HOME is ignored, as the XDG
// base directory rules ask, for the program and the commands alike. How the
// drive's folder is made, on the disk held in memory.
#include <cstdlib>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "store/drive_location.h"
#include "support/memory_disk.h"
#include "support/temp_dir.h"

namespace store {
namespace {

// Sets a variable for one test and puts back what was there.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DriveLocation, ARelativeXdgDataHomeIsIgnored) {
  testing_support::TempDir home;
  const EnvVar chosen("QUORVANE_DRIVE_C", nullptr);
  const EnvVar home_var("HOME", home.path().c_str());
  std::string error;
  for (const char* relative : {"data", "./data", "", "~/data"}) {
    const EnvVar xdg("XDG_DATA_HOME", relative);
    EXPECT_EQ(drive_location(error), home.path() + "/.local/share/quorvane/drive_c") << relative;
  }
  const EnvVar xdg("XDG_DATA_HOME", (home.path() + "/xdg").c_str());
  EXPECT_EQ(drive_location(error), home.path() + "/xdg/quorvane/drive_c");
  // The commands find it the same way, and create nothing.
  EXPECT_EQ(find_drive_root(error), std::nullopt);
  EXPECT_EQ(error, home.path() + "/xdg/quorvane/drive_c holds no ledger yet");
}

TEST(DriveLocation, TheDrivesFolderIsMadeWithTheFoldersMissingOnTheWay) {
  testing_support::MemoryDisk disk;
  disk.put("/home/u/notes", "mine");
  std::string error;
  ASSERT_TRUE(make_drive_root("/home/u/.local/share/quorvane/drive_c", error, disk)) << error;
  struct stat st;
  for (const char* made : {"/home/u/.local", "/home/u/.local/share", "/home/u/.local/share/quorvane",
                           "/home/u/.local/share/quorvane/drive_c"}) {
    ASSERT_EQ(disk.stat(made, &st), 0) << made;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << made;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
  }
  ASSERT_EQ(disk.stat("/home/u", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "a folder that was there is left as it is";
  EXPECT_TRUE(make_drive_root("/home/u/.local/share/quorvane/drive_c", error, disk)) << "made already";

  struct Refused {
    const char* root;
    std::string error;
  };
  for (const Refused& r : {Refused{"/home/u/notes", "/home/u/notes is not a directory"},
                           Refused{"/home/u/notes/drive_c", "cannot create /home/u/notes/drive_c: Not a directory"}}) {
    error.clear();
    EXPECT_FALSE(make_drive_root(r.root, error, disk)) << r.root;
    EXPECT_EQ(error, r.error);
  }
  std::string bytes;
  EXPECT_TRUE(disk.get("/home/u/notes", bytes) && bytes == "mine");
}

}  // namespace
}  // namespace store
