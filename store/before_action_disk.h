// The ledger as it stood before an unfinished action, for readers that may
// not undo it. While a whole journal is on the drive (an action under way in
// the program, or one cut short by a crash that the next start will undo),
// this disk shows every file the journal names as it was before the action:
// a file appended to is read only up to its size before, a replaced one from
// the journal's old bytes, one the action made not at all. Every other call
// goes to the disk beneath. Only for reading: it writes nothing.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "store/file_system.h"
#include "store/journal.h"

namespace store {

class BeforeActionDisk : public Disk {
 public:
  // Reads the journal of `drive` once, now.
  BeforeActionDisk(const Drive& drive);
  ~BeforeActionDisk() override;
  BeforeActionDisk(const BeforeActionDisk&) = delete;
  BeforeActionDisk& operator=(const BeforeActionDisk&) = delete;

  // Whether a whole journal was there.
  bool unfinished() const { return journal_fd_ >= 0; }

  int open(const char* path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buf, std::size_t n) override;
  int close(int fd) override;
  int fstat(int fd, struct stat* st) override;
  int stat(const char* path, struct stat* st) override;
  int lstat(const char* path, struct stat* st) override;
  bool list_dir(const char* path, std::vector<std::string>& names) override;

 private:
  // What a descriptor given out reads: `size` bytes in all, `left` of them
  // still to come, from the journal at `offset` when `from_journal`.
  struct View {
    std::uint64_t size, left;
    bool from_journal;
    std::uint64_t offset;
  };
  const BeforeAction* named(const char* path) const;
  int as_before(const BeforeAction& f, int fd, struct stat* st);

  Disk& under_;
  std::vector<BeforeAction> files_;
  int journal_fd_ = -1;
  std::map<int, View> views_;
};

}  // namespace store
