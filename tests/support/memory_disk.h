// A disk held in memory, behind the same seam as the real one: directories,
// regular files and symbolic links, with descriptors that outlive a rename or
// an unlink as on a real file system. For fuzz targets and tests that need
// millions of loads and saves, where real files would cost most of the time.
//
// Power cuts. Once record() is called, what stands on the disk is durable,
// and every change after it is logged. power_cut() then gives the disk as a
// cut after any of the logged calls may leave it, under this model: of the
// calls before the cut, a write, truncation or mode change of a file not
// yet followed by an fsync of that file may be lost (any of them), and a
// name made, renamed or removed in a folder not yet followed by an fsync of
// that folder may be lost (the changes of one folder last in order, so what
// is lost of them is the last few; a rename is atomic and belongs to the
// folder it lands in). A file whose name is lost loses its data with it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/disk.h"

namespace testing_support {

class MemoryDisk : public store::Disk {
 public:
  // Starts with the directory "/" alone.
  MemoryDisk();

  int open(const char* path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buf, std::size_t n) override;
  ssize_t pread(int fd, void* buf, std::size_t n, off_t offset) override;
  ssize_t write(int fd, const void* buf, std::size_t n) override;
  int fsync(int fd) override;
  int close(int fd) override;
  int reopen(int fd) override;
  int rename(const char* from, const char* to) override;
  int unlink(const char* path) override;
  int mkdir(const char* path, mode_t mode) override;
  int fstat(int fd, struct stat* st) override;
  int stat(const char* path, struct stat* st) override;
  int lstat(const char* path, struct stat* st) override;
  ssize_t readlink(const char* path, char* buf, std::size_t n) override;
  int ftruncate(int fd, off_t size) override;
  int access(const char* path, int mode) override;
  int fchmod(int fd, mode_t mode) override;
  int fchown(int fd, uid_t uid, gid_t gid) override;
  // An exclusive lock (LOCK_EX, never waiting) or its release (LOCK_UN),
  // held by one descriptor at a time until it lets go or is closed.
  int flock(int fd, int operation) override;
  bool list_dir(const char* path, std::vector<std::string>& names) override;

  // Direct access for the caller that sets a drive up and looks at it: makes
  // every missing folder on the way, then the file with `bytes`.
  void put(std::string_view path, std::string_view bytes);
  // The file's bytes; false when there is no regular file at `path`.
  bool get(std::string_view path, std::string& bytes);
  // Every file and folder under the folder `dir` by its path inside it, with
  // its bytes ("/" for a folder, "->" and its target for a link); nothing
  // when `dir` is not there. An idle journal, kept for the next action and
  // standing for none, is no state of the ledger and is left out.
  std::map<std::string, std::string> tree(std::string_view dir);
  // Makes `path` a symbolic link to `target`.
  void symlink(std::string_view target, std::string_view path);
  // Removes everything under "/" but "/" itself; descriptors stay valid.
  void clear();
  // Descriptors not yet closed.
  std::size_t open_descriptors() const { return fds_.size(); }

  // Power cuts (see the top of this file). What stands now becomes durable;
  // the log of changes starts empty.
  void record();
  // Changes logged since record(): a cut may fall after any number of them,
  // from 0 to changes().
  std::size_t changes() const { return log_.size(); }
  // The fsyncs among them.
  std::size_t flushes() const;
  // Which of the first `cut` logged changes a power cut loses (true: lost).
  using Loss = std::vector<bool>;
  // The losses the model allows at `cut`: every one of them when there are
  // at most `bound`, else `bound` of them drawn with `seed`, always with
  // the loss of nothing and the loss of all that may be lost among them.
  std::vector<Loss> losses(std::size_t cut, std::size_t bound, std::uint32_t seed) const;
  // `into` becomes the disk as the cut left it: the durable state, then the
  // first `cut` changes but those `loss` marks; no descriptor is open on
  // it, and it does not record.
  void power_cut(std::size_t cut, const Loss& loss, MemoryDisk& into) const;

 private:
  struct Node {
    mode_t type;  // S_IFREG, S_IFDIR or S_IFLNK
    mode_t mode;
    ino_t ino;
    std::string data;  // a file's bytes, or a link's target
    std::map<std::string, std::shared_ptr<Node>, std::less<>> entries;  // a directory's
    int locked_by = -1;  // the descriptor that holds its lock
  };
  struct Open {
    std::shared_ptr<Node> node;
    off_t offset = 0;
    int flags = 0;
  };
  // Where a path leads: its folder and last name, and the node, if any.
  struct Found {
    Node* dir;
    std::string name;
    std::shared_ptr<Node> node;
  };

  // Follows every link on the way, and the last name's link too when
  // `follow_last`. Sets errno and returns false when a folder on the way is
  // missing.
  bool find(std::string_view path, bool follow_last, Found& out, int depth = 0) const;
  std::shared_ptr<Node> make(mode_t type, mode_t mode);
  Open* descriptor(int fd);
  // Up to `n` bytes of `o`'s file from `at`: how many.
  static ssize_t read_at(const Open& o, void* buf, std::size_t n, std::size_t at);
  static void fill_stat(const Node& node, struct stat* st);

  // The disk by inode, as record() keeps it and power_cut() replays onto it.
  struct Stored {
    mode_t type = S_IFDIR;
    mode_t mode = 0755;
    std::string data;
    std::map<std::string, ino_t, std::less<>> entries;
  };
  using Image = std::map<ino_t, Stored>;
  // One logged change.
  struct Change {
    enum Kind { link, unlink, rename, write, truncate, chmod, sync } kind = sync;
    ino_t dir = 0;     // link, unlink, rename (from); the folder it changes
    ino_t to_dir = 0;  // rename: where it lands
    ino_t ino = 0;     // link: the new node; write, truncate, chmod, sync
    std::string name, to_name;
    std::string bytes;  // write: the bytes; link: a link's target
    off_t at = 0;       // write: the offset; truncate: the size
    mode_t type = 0, mode = 0;
    // The folder whose fsync makes this change last (0: the file's own).
    ino_t folder() const { return kind == rename ? to_dir : kind == link || kind == unlink ? dir : 0; }
  };
  // Logs a name made in folder `dir` for `node`.
  void log_link(ino_t dir, const std::string& name, const Node& node);
  // Which of the first `cut` changes may be lost: for each file, its
  // changes not fsynced since; for each folder, in order, its name changes
  // not fsynced since.
  void lost_choices(std::size_t cut, std::vector<std::size_t>& files,
                    std::vector<std::vector<std::size_t>>& folders) const;

  std::shared_ptr<Node> root_;
  bool recording_ = false;
  Image durable_;
  std::vector<Change> log_;
  std::map<int, Open> fds_;
  int next_fd_ = 1000;
  ino_t next_ino_ = 1;
};

}  // namespace testing_support
