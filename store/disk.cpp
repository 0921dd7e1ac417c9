#include "store/disk.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

int Disk::open(const char* path, int flags, mode_t mode) {
  int fd;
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

ssize_t Disk::write(int fd, const void* buf, std::size_t n) {
  ssize_t r;
  do r = ::write(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r;
}

int Disk::fsync(int fd) { return ::fsync(fd); }
int Disk::close(int fd) { return ::close(fd); }
int Disk::rename(const char* from, const char* to) { return std::rename(from, to); }
int Disk::unlink(const char* path) { return ::unlink(path); }
int Disk::mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }

Disk& system_disk() {
  static Disk disk;
  return disk;
}

}  // namespace store
