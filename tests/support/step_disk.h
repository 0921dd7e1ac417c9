// A disk that numbers its steps, the calls that change something on it (an
// open for writing, a write, an fsync, a close of a file opened for writing,
// a rename, an unlink, a mkdir, a truncation, a change of mode or owner), and
// at step K either
//   - stops: that step and every call after it, of any kind, do nothing and
//     fail, as when the program is killed right before the step; or
//   - fails once: that step fails (a write lands half of its bytes first, as
//     on a disk that fills up) with ENOSPC, and everything after it works.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <set>

#include "store/disk.h"

namespace testing_support {

class StepDisk : public store::Disk {
 public:
  enum class Mode { count, stop, fail_once };
  explicit StepDisk(Mode mode = Mode::count, int at = 0) : mode_(mode), at_(at) {}
  int steps() const { return steps_; }
  // Whether step K was reached.
  bool hit() const { return hit_; }

  int open(const char* p, int f, mode_t m) override {
    const bool writes = (f & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
    if (writes ? !step() : stopped()) return -1;
    const int fd = Disk::open(p, f, m);
    if (fd >= 0 && writes) writing_.insert(fd);
    return fd;
  }
  ssize_t read(int fd, void* b, std::size_t n) override { return stopped() ? -1 : Disk::read(fd, b, n); }
  ssize_t pread(int fd, void* b, std::size_t n, off_t at) override {
    return stopped() ? -1 : Disk::pread(fd, b, n, at);
  }
  int reopen(int fd) override { return stopped() ? -1 : Disk::reopen(fd); }
  ssize_t write(int fd, const void* b, std::size_t n) override {
    if (step()) return Disk::write(fd, b, n);
    if (mode_ == Mode::fail_once && n > 1) (void)Disk::write(fd, b, n / 2);
    return -1;
  }
  int fsync(int fd) override { return step() ? Disk::fsync(fd) : -1; }
  int close(int fd) override {
    const bool ok = writing_.erase(fd) > 0 ? step() : !stopped();
    const int r = Disk::close(fd);  // the descriptor goes either way
    return ok ? r : -1;
  }
  int rename(const char* a, const char* b) override { return step() ? Disk::rename(a, b) : -1; }
  int unlink(const char* p) override { return step() ? Disk::unlink(p) : -1; }
  int mkdir(const char* p, mode_t m) override { return step() ? Disk::mkdir(p, m) : -1; }
  int fstat(int fd, struct stat* st) override { return stopped() ? -1 : Disk::fstat(fd, st); }
  int stat(const char* p, struct stat* st) override { return stopped() ? -1 : Disk::stat(p, st); }
  int lstat(const char* p, struct stat* st) override { return stopped() ? -1 : Disk::lstat(p, st); }
  ssize_t readlink(const char* p, char* b, std::size_t n) override { return stopped() ? -1 : Disk::readlink(p, b, n); }
  int ftruncate(int fd, off_t size) override { return step() ? Disk::ftruncate(fd, size) : -1; }
  int access(const char* p, int m) override { return stopped() ? -1 : Disk::access(p, m); }
  int fchmod(int fd, mode_t m) override { return step() ? Disk::fchmod(fd, m) : -1; }
  int fchown(int fd, uid_t u, gid_t g) override { return step() ? Disk::fchown(fd, u, g) : -1; }
  bool list_dir(const char* p, std::vector<std::string>& names) override {
    return !stopped() && Disk::list_dir(p, names);
  }

 private:
  // True when the step may go ahead.
  bool step() {
    if (stopped()) return false;
    ++steps_;
    if (mode_ == Mode::count || steps_ != at_) return true;
    hit_ = true;
    errno = mode_ == Mode::stop ? EIO : ENOSPC;
    return false;
  }
  bool stopped() {
    if (mode_ != Mode::stop || !hit_) return false;
    errno = EIO;
    return true;
  }

  Mode mode_;
  int at_;
  int steps_ = 0;
  bool hit_ = false;
  std::set<int> writing_;
};

}  // namespace testing_support
