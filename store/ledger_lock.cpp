#include "store/ledger_lock.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "store/paths.h"

namespace store {

namespace {

// A folder the lock may be taken on: open, or why none could be.
struct Folder {
  int fd = -1;
  bool data = false;  // the data folder itself
  std::string path;
  int err = 0;
};

// The data folder, else the nearest folder above it on the drive that
// exists. A name that is missing, or that is not a folder, passes the turn to
// the folder above; any other failure (no permission) is the answer.
Folder nearest_folder(const Drive& drive) {
  const std::string candidates[] = {resolve(drive, path::data_dir), resolve(drive, path::vindar_dir), drive.root};
  for (const std::string& path : candidates) {
    const int fd = drive.disk->open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY, 0);
    if (fd >= 0) return {fd, &path == &candidates[0], path, 0};
    if (errno != ENOENT && errno != ENOTDIR) return {-1, false, path, errno};
  }
  return {-1, false, drive.root, ENOENT};
}

bool same_folder(Disk& disk_a, int a, Disk& disk_b, int b) {
  struct stat sa, sb;
  return disk_a.fstat(a, &sa) == 0 && disk_b.fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

pid_t flock_holder(dev_t dev, ino_t ino) {
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  pid_t holder = 0;
  char line[256];
  while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    // "1: FLOCK  ADVISORY  WRITE 27303 fe:00:10952713 0 EOF"; a waiter's
    // line has "->" after the number.
    char type[16];
    long pid;
    unsigned major_no, minor_no;
    unsigned long inode;
    if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%lu", type, &pid, &major_no, &minor_no, &inode) != 5) continue;
    if (std::strcmp(type, "FLOCK") != 0 || pid <= 0) continue;
    if (major_no == ::major(dev) && minor_no == ::minor(dev) && inode == ino) holder = static_cast<pid_t>(pid);
  }
  std::fclose(locks);
  return holder;
}

LedgerLock::~LedgerLock() {
  if (fd_ >= 0) disk_->close(fd_);
}

LedgerLock::State LedgerLock::take(const Drive& drive) {
  if (on_data_folder()) return last_ = state_;
  error_.clear();
  holder_ = 0;
  // A failed attempt to move the lock leaves the one held as it is.
  const auto attempt = [this](State result) {
    last_ = result;
    return held() ? result : state_ = result;
  };

  Folder folder = nearest_folder(drive);
  if (folder.fd < 0) {
    if (folder.err == ENOENT) return attempt(State::absent);
    error_ = folder.path + ": " + std::strerror(folder.err);
    return attempt(State::failed);
  }
  Disk& disk = *drive.disk;
  if (held() && same_folder(*disk_, fd_, disk, folder.fd)) {
    disk.close(folder.fd);
    on_data_folder_ = folder.data;
    return last_ = state_;
  }
  if (disk.flock(folder.fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    struct stat st;
    const bool known = disk.fstat(folder.fd, &st) == 0;
    disk.close(folder.fd);
    if (err == EWOULDBLOCK) {
      if (known) holder_ = flock_holder(st.st_dev, st.st_ino);
      return attempt(State::busy);
    }
    error_ = "cannot lock " + folder.path + ": " + std::strerror(err);
    return attempt(State::failed);
  }
  if (fd_ >= 0) disk_->close(fd_);
  fd_ = folder.fd;
  disk_ = &disk;
  on_data_folder_ = folder.data;
  return last_ = state_ = State::held;
}

LedgerLock::State LedgerLock::take_waiting(const Drive& drive, unsigned seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const State result = take(drive);
    if (result != State::busy || std::chrono::steady_clock::now() >= deadline) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string LedgerLock::refusal(const std::string& root) const {
  switch (last_) {
    case State::busy: {
      std::string why = "the ledger in " + root + " is open in another window";
      if (holder_ > 0) why += " (process " + std::to_string(holder_) + ")";
      return why;
    }
    case State::absent: return root + ": " + std::strerror(ENOENT);
    default: return error_;
  }
}

}  // namespace store
