// One program per ledger: an advisory lock that the operating system drops
// when the process ends, however it ends. One lock per data folder
// (c:/vindar/ostrel, wherever its links lead: two drives that share it share
// the lock), taken on a file named after the folder's device and inode in a
// private folder of the user's own, $XDG_RUNTIME_DIR/quorvane/, else
// ${TMPDIR:-/tmp}/quorvane-<uid>/. No other user can take it from the owner,
// and the drive gains no file.
#pragma once

#include <string>

#include "store/file_system.h"

namespace cycle {

class LedgerLock {
 public:
  enum class State {
    free,    // not taken yet
    held,    // this process holds it
    absent,  // not taken: the data folder or the lock file is not there yet
    busy,    // another program holds it
    failed,  // something else went wrong: error() says what
  };

  LedgerLock() = default;
  ~LedgerLock();
  LedgerLock(const LedgerLock&) = delete;
  LedgerLock& operator=(const LedgerLock&) = delete;

  // Takes the lock of the ledger on `drive` without waiting. With `create`
  // false nothing is made, and the state is `absent` where the private
  // folder, its lock file or the data folder would have to be made first.
  State take(const store::Drive& drive, bool create);

  State state() const { return state_; }
  bool held() const { return state_ == State::held; }
  const std::string& error() const { return error_; }

  // The private folder that holds the lock files.
  static std::string folder();

 private:
  State fail(const std::string& what, int err);

  int fd_ = -1;
  State state_ = State::free;
  std::string error_;
};

}  // namespace cycle
