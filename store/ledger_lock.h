// One program per ledger: an advisory lock (flock) on the data folder
// c:/vindar/ostrel itself, through a descriptor opened on the folder. Every
// program on that folder meets the same lock, whatever its environment or its
// user, and however it reaches the folder (a link, a bind mount); the system
// drops it when the process ends, however it ends, and the drive gains no
// file. Where the data folder does not exist (yet), or cannot be made (a
// write-protected drive), the lock is taken on the nearest folder of the
// drive that does: c:/vindar, else the drive's own folder.
//
// Anyone who may read the folder may take the lock, so another user can keep
// the owner out: a refusal to start, never a lost change.
#pragma once

#include <string>
#include <sys/types.h>

#include "store/file_system.h"

namespace store {

class LedgerLock {
 public:
  enum class State {
    free,    // not taken yet
    held,    // this process holds it
    absent,  // not taken: not even the drive's own folder exists
    busy,    // another program holds it
    failed,  // something else went wrong: error() says what
  };

  LedgerLock() = default;
  ~LedgerLock();
  LedgerLock(const LedgerLock&) = delete;
  LedgerLock& operator=(const LedgerLock&) = delete;

  // Takes the lock of the ledger on `drive` without waiting, on the nearest
  // folder that exists; nothing is made. Held already on a folder above the
  // data folder, it moves to the data folder once that exists: the lock held
  // stays held until the new one is taken, and stays held when it is not
  // (the result then says why). Returns the result of this attempt.
  State take(const Drive& drive);

  // take, and while another program holds the lock, tries again until it is
  // free or `seconds` have passed.
  State take_waiting(const Drive& drive, unsigned seconds);

  State state() const { return state_; }
  bool held() const { return state_ == State::held; }
  // Held on the data folder itself, not on a folder above it.
  bool on_data_folder() const { return held() && on_data_folder_; }
  // After `busy`: the process that holds the lock, where the system tells
  // it (0 when it does not).
  pid_t holder() const { return holder_; }
  const std::string& error() const { return error_; }

  // Why the last take on the drive in `root` did not give the lock: "the ledger in <root> is open in another window", with
  // the holder's process id when known, or the failure's own cause.
  std::string refusal(const std::string& root) const;

 private:
  int fd_ = -1;
  Disk* disk_ = nullptr;  // the disk of the drive `fd_` is open on
  bool on_data_folder_ = false;
  State state_ = State::free;
  State last_ = State::free;  // what the last take gave
  pid_t holder_ = 0;
  std::string error_;
};

// The process that holds an flock on the file with device `dev` and inode
// `ino`, as /proc/locks tells; 0 when it tells nothing.
pid_t flock_holder(dev_t dev, ino_t ino);

}  // namespace store
