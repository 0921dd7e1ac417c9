// The seam to the disk: the few system calls the ledger files, the commands'
// view of them before an action, the drive's folder and the ledger's lock
// need. The real disk calls the operating system; tests put a disk in its
// place that fails on purpose, or one held in memory.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace store {

class Disk {
 public:
  virtual ~Disk() = default;
  virtual int open(const char* path, int flags, mode_t mode);
  virtual ssize_t read(int fd, void* buf, std::size_t n);
  // Up to `n` bytes from `offset`, leaving the descriptor's place where it is.
  virtual ssize_t pread(int fd, void* buf, std::size_t n, off_t offset);
  virtual ssize_t write(int fd, const void* buf, std::size_t n);
  virtual int fsync(int fd);
  virtual int close(int fd);
  // Another descriptor on the file `fd` is open on, closed on its own; it
  // still reads the file once its name is gone. Its place may be shared with
  // `fd`'s, so it is read with pread().
  virtual int reopen(int fd);
  virtual int rename(const char* from, const char* to);
  virtual int unlink(const char* path);
  virtual int mkdir(const char* path, mode_t mode);
  virtual int fstat(int fd, struct stat* st);
  virtual int stat(const char* path, struct stat* st);
  virtual int lstat(const char* path, struct stat* st);
  virtual ssize_t readlink(const char* path, char* buf, std::size_t n);
  virtual int ftruncate(int fd, off_t size);
  virtual int access(const char* path, int mode);
  virtual int fchmod(int fd, mode_t mode);
  virtual int fchown(int fd, uid_t uid, gid_t gid);
  // An advisory lock on the open file, as flock(2) takes it.
  virtual int flock(int fd, int operation);
  // The names in directory `path` (without "." and ".."); false when it
  // cannot be read.
  virtual bool list_dir(const char* path, std::vector<std::string>& names);
};

// The operating system's disk.
Disk& system_disk();

}  // namespace store
