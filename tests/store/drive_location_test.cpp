// Where drive C: is found: a relative XDG_DATA_HOME is ignored, as the XDG
// base directory rules ask, for the program and the commands alike.
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "store/drive_location.h"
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

}  // namespace
}  // namespace store
