// The seam to the disk: the few system calls the ledger files need. The real
// disk calls the operating system; tests put a disk in its place that fails on
// purpose.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace store {

class Disk {
 public:
  virtual ~Disk() = default;
  virtual int open(const char* path, int flags, mode_t mode);
  virtual ssize_t read(int fd, void* buf, std::size_t n);
  virtual ssize_t write(int fd, const void* buf, std::size_t n);
  virtual int fsync(int fd);
  virtual int close(int fd);
  virtual int rename(const char* from, const char* to);
  virtual int unlink(const char* path);
  virtual int mkdir(const char* path, mode_t mode);
};

// The operating system's disk.
Disk& system_disk();

}  // namespace store
