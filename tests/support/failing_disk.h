// A disk that fails its n-th operation (and, if asked, every one after it),
// as a full disk or an I/O error would.
#pragma once

#include <cerrno>

#include "store/disk.h"

namespace testing_support {

class FailingDisk : public store::Disk {
 public:
  explicit FailingDisk(int fail_at, bool keep_failing = false) : fail_at_(fail_at), keep_failing_(keep_failing) {}
  int operations() const { return count_; }

  int open(const char* p, int f, mode_t m) override { return fails() ? -1 : Disk::open(p, f, m); }
  ssize_t read(int fd, void* b, std::size_t n) override { return fails() ? -1 : Disk::read(fd, b, n); }
  ssize_t write(int fd, const void* b, std::size_t n) override {
    if (!fails()) return Disk::write(fd, b, n);
    // A full disk often takes part of a write before it refuses the rest.
    if (n > 1 && Disk::write(fd, b, n / 2) > 0) return static_cast<ssize_t>(n / 2);
    errno = ENOSPC;
    return -1;
  }
  int fsync(int fd) override { return fails() ? -1 : Disk::fsync(fd); }
  int close(int fd) override {
    const bool f = fails();
    const int r = Disk::close(fd);  // the descriptor goes either way
    return f ? -1 : r;
  }
  int rename(const char* a, const char* b) override { return fails() ? -1 : Disk::rename(a, b); }
  int unlink(const char* p) override { return fails() ? -1 : Disk::unlink(p); }
  int mkdir(const char* p, mode_t m) override { return fails() ? -1 : Disk::mkdir(p, m); }

 private:
  bool fails() {
    ++count_;
    const bool f = count_ == fail_at_ || (keep_failing_ && count_ > fail_at_);
    if (f) errno = EIO;
    return f;
  }
  int fail_at_;
  bool keep_failing_;
  int count_ = 0;
};

}  // namespace testing_support
