// The ledger as it stood before an unfinished action, for readers that may
// not undo it. While a whole journal is on the drive (an action under way in
// the program, or one cut short by a crash that the next start will undo),
// this disk shows every file the journal names as it was before the action:
// a file appended to is read only up to its size before, a replaced one from
// the journal's old bytes, one the action made not at all. Every other call
// goes to the disk beneath, and the view reads only through that disk's
// calls. Only for reading: it writes nothing.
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
  ssize_t pread(int fd, void* buf, std::size_t n, off_t offset) override;
  int close(int fd) override;
  int reopen(int fd) override;
  int fstat(int fd, struct stat* st) override;
  int stat(const char* path, struct stat* st) override;
  int lstat(const char* path, struct stat* st) override;
  bool list_dir(const char* path, std::vector<std::string>& names) override;
  // The rest as the disk beneath answers.
  ssize_t write(int fd, const void* buf, std::size_t n) override { return under_.write(fd, buf, n); }
  int fsync(int fd) override { return under_.fsync(fd); }
  int rename(const char* from, const char* to) override { return under_.rename(from, to); }
  int unlink(const char* path) override { return under_.unlink(path); }
  int mkdir(const char* path, mode_t mode) override { return under_.mkdir(path, mode); }
  ssize_t readlink(const char* path, char* buf, std::size_t n) override { return under_.readlink(path, buf, n); }
  int ftruncate(int fd, off_t size) override { return under_.ftruncate(fd, size); }
  int access(const char* path, int mode) override { return under_.access(path, mode); }
  int fchmod(int fd, mode_t mode) override { return under_.fchmod(fd, mode); }
  int fchown(int fd, uid_t uid, gid_t gid) override { return under_.fchown(fd, uid, gid); }

 private:
  // What a descriptor given out reads: `size` bytes in all, `done` of them
  // read so far, from the journal at `start` when `from_journal`, else from
  // the file itself (at the descriptor's place when `own_place`; a
  // descriptor reopened from another may share its place).
  struct View {
    std::uint64_t size, done;
    bool from_journal;
    std::uint64_t start;
    bool own_place = true;
    bool journal_bytes = false;  // read from the journal itself
  };
  // Up to `n` bytes of view `v` from `at` within it; at the descriptor's
  // place when `by_place` and the view has a place of its own.
  ssize_t read_view(int fd, const View& v, void* buf, std::size_t n, std::uint64_t at, bool by_place);
  const BeforeAction* named(const char* path) const;
  int as_before(const BeforeAction& f, int fd, struct stat* st);

  Disk& under_;
  std::vector<BeforeAction> files_;
  int journal_fd_ = -1;
  // The kept journal's header the view was read under: the next action
  // writes over the journal only after its header has changed.
  std::string journal_head_;
  // Whether the journal's old bytes are still those the view was read under.
  bool journal_unchanged();
  std::map<int, View> views_;
};

}  // namespace store
