// An open file of a disk, owned: it is closed when it goes, on every path out.
// A write path closes it with close() and takes its result, since a close can
// be where a failed write shows; a read, or a path that has failed already,
// leaves it to go, closed without a word.
#pragma once

#include <utility>

#include "store/disk.h"

namespace store {

class Descriptor {
 public:
  Descriptor() = default;
  // Takes `fd` (none when negative), to be closed through `disk`.
  Descriptor(Disk& disk, int fd) : disk_(&disk), fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : disk_(other.disk_), fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      drop();
      disk_ = other.disk_;
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { drop(); }

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }

  // Closes it now; false when the close failed, or when it held none.
  [[nodiscard]] bool close() {
    if (fd_ < 0) return false;
    return disk_->close(std::exchange(fd_, -1)) == 0;
  }
  // Gives the descriptor up to the caller, who closes it.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

 private:
  void drop() {
    if (fd_ >= 0) (void)disk_->close(std::exchange(fd_, -1));
  }

  Disk* disk_ = nullptr;
  int fd_ = -1;
};

// `disk.open(path, flags, mode)`, owned.
inline Descriptor open_file(Disk& disk, const char* path, int flags, mode_t mode = 0) {
  return {disk, disk.open(path, flags, mode)};
}

}  // namespace store
