#include "cycle/ledger_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace cycle {

LedgerLock::LedgerLock(const std::string& root) {
  // The directory itself carries the lock, so the ledger gains no file.
  fd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

LedgerLock::~LedgerLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace cycle
