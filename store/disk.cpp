/*
 * Hands file calls to the operating system, leaving the reason for a failure in errno. Opening,
 * reading, writing and truncating start again when a signal interrupts them; the other calls are
 * made once. The class holds no data, so one shared instance can serve every caller.
 */
#include "store/disk.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

int Disk::open(const char* path, int flags, mode_t mode) {
  int fd;
  // O_CLOEXEC joins the caller's flags, so a program started by exec inherits no descriptor opened
  // here.
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t Disk::read(int fd, void* buf, std::size_t n) {
  ssize_t r;
  do r = ::read(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r;
}

ssize_t Disk::pread(int fd, void* buf, std::size_t n, off_t offset) {
  ssize_t r;
  do r = ::pread(fd, buf, n, offset);
  while (r < 0 && errno == EINTR);
  return r;
}

ssize_t Disk::write(int fd, const void* buf, std::size_t n) {
  ssize_t r;
  // May take fewer than `n` bytes; write_all in file_system.cpp loops for the rest.
  do r = ::write(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r;
}

int Disk::fsync(int fd) { return ::fsync(fd); }
// Not repeated on EINTR: Linux has freed the number by then, and a second close could hit another
// file.
int Disk::close(int fd) { return ::close(fd); }
// The 0 asks for the lowest free number; plain dup would lose close-on-exec.
int Disk::reopen(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
int Disk::rename(const char* from, const char* to) { return std::rename(from, to); }
int Disk::unlink(const char* path) { return ::unlink(path); }
int Disk::mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int Disk::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int Disk::stat(const char* path, struct stat* st) { return ::stat(path, st); }
int Disk::lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
ssize_t Disk::readlink(const char* path, char* buf, std::size_t n) { return ::readlink(path, buf, n); }

int Disk::ftruncate(int fd, off_t size) {
  int r;
  do r = ::ftruncate(fd, size);
  while (r < 0 && errno == EINTR);
  return r;
}

int Disk::access(const char* path, int mode) { return ::access(path, mode); }
int Disk::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int Disk::fchown(int fd, uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid); }
int Disk::flock(int fd, int operation) { return ::flock(fd, operation); }

bool Disk::list_dir(const char* path, std::vector<std::string>& names) {
  DIR* d = ::opendir(path);
  if (d == nullptr) return false;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // Adds to what `names` already holds, in the order the system gives.
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return true;
}

Disk& system_disk() {
  static Disk disk;
  return disk;
}

}  // namespace store
