// The owned descriptor: each descriptor is closed exactly once, by whoever
// holds it last, and an explicit close tells how the close went.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "store/descriptor.h"

namespace {

// A disk that hands out numbers for descriptors and notes every close,
// failing the ones asked to.
class NotingDisk : public store::Disk {
 public:
  int open(const char*, int, mode_t) override { return next_++; }
  int close(int fd) override {
    closed.push_back(fd);
    return fd == failing_close ? -1 : 0;
  }
  std::vector<int> closed;
  int failing_close = -1;

 private:
  int next_ = 3;
};

TEST(Descriptor, EachIsClosedOnceByItsLastHolder) {
  NotingDisk disk;
  {
    store::Descriptor a = store::open_file(disk, "a", 0);  // 3
    store::Descriptor b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), 3);
    store::Descriptor c = store::open_file(disk, "c", 0);  // 4
    c = std::move(b);  // the one it held goes now
    EXPECT_EQ(disk.closed, std::vector<int>{4});
    EXPECT_EQ(c.get(), 3);
    store::Descriptor none = store::open_file(disk, "gone", 0);  // 5, given up
    EXPECT_EQ(none.release(), 5);
    EXPECT_FALSE(none);
    store::Descriptor failed(disk, -1);  // an open that failed: nothing to close
  }
  EXPECT_EQ(disk.closed, (std::vector<int>{4, 3}));
}

TEST(Descriptor, AnExplicitCloseGivesItsResultOnceAndLeavesNothingForTheEnd) {
  NotingDisk disk;
  disk.failing_close = 4;
  {
    store::Descriptor good = store::open_file(disk, "good", 0);  // 3
    store::Descriptor bad = store::open_file(disk, "bad", 0);    // 4
    EXPECT_TRUE(good.close());
    EXPECT_FALSE(bad.close());
    EXPECT_FALSE(good.close()) << "a descriptor closed already holds none";
    EXPECT_FALSE(store::Descriptor{}.close());
  }
  EXPECT_EQ(disk.closed, (std::vector<int>{3, 4}));
}

}  // namespace
