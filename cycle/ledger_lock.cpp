/*
 * Holds an exclusive flock for as long as one descriptor stays open. take() looks at the data
 * folder, then the private folder, then opens and locks the file, and stops at the first step that
 * does not succeed. fd_ is set only once the lock is held, so the destructor has nothing to close
 * after any other outcome.
 */
#include "cycle/ledger_lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/ledger_files.h"

namespace cycle {

namespace {

// A relative path counts as unset: it would make the lock's place depend on the working directory.
bool absolute(const char* dir) { return dir != nullptr && dir[0] == '/'; }

}  // namespace

std::string LedgerLock::folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); absolute(runtime)) return std::string(runtime) + "/quorvane";
  const char* tmp = std::getenv("TMPDIR");
  return std::string(absolute(tmp) ? tmp : "/tmp") + "/quorvane-" + std::to_string(::geteuid());
}

LedgerLock::~LedgerLock() {
  if (fd_ >= 0) ::close(fd_);
}

LedgerLock::State LedgerLock::fail(const std::string& what, int err) {
  error_ = what + ": " + std::strerror(err);
  return state_ = State::failed;
}

LedgerLock::State LedgerLock::take(const store::Drive& drive, bool create) {
  // A second flock through a new descriptor would conflict with the one already held and report
  // busy.
  if (state_ == State::held) return state_;
  error_.clear();

  const std::string data_dir = store::resolve(drive, store::path::data_dir);
  struct stat data;
  if (::stat(data_dir.c_str(), &data) != 0) {
    if (!create && errno == ENOENT) return state_ = State::absent;
    return fail(data_dir, errno);
  }

  // The folder must be the user's alone: a folder that another user made, or
  // that others may enter, would let them hold the lock against the owner.
  const std::string dir = folder();
  if (create && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail("cannot create " + dir, errno);
  struct stat st;
  // lstat does not follow a symbolic link, so a link in the folder's place fails the S_ISDIR test
  // below.
  if (::lstat(dir.c_str(), &st) != 0) {
    if (!create && errno == ENOENT) return state_ = State::absent;
    return fail(dir, errno);
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    error_ = dir + " is not a folder of the user's own, closed to others; the ledger cannot be locked there";
    return state_ = State::failed;
  }

  const std::string file = dir + "/ledger-" + std::to_string(data.st_dev) + "-" + std::to_string(data.st_ino);
  // O_CLOEXEC matters for the lock's life: a program started from here would otherwise inherit the
  // descriptor and keep the lock after this process ends.
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0), 0600);
  if (fd < 0) {
    if (!create && errno == ENOENT) return state_ = State::absent;
    return fail(file, errno);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close() may change errno.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return state_ = State::busy;
    return fail("cannot lock " + file, err);
  }
  fd_ = fd;
  return state_ = State::held;
}

}  // namespace cycle
