// One program per ledger: an advisory lock on the drive directory, which the
// operating system drops when the process ends, however it ends.
#pragma once

#include <string>

namespace cycle {

class LedgerLock {
 public:
  // Takes the lock on `root` without waiting; `held()` tells whether it did.
  explicit LedgerLock(const std::string& root);
  ~LedgerLock();
  LedgerLock(const LedgerLock&) = delete;
  LedgerLock& operator=(const LedgerLock&) = delete;

  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace cycle
