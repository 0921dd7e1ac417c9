// A disk held in memory, behind the same seam as the real one: directories,
// regular files and symbolic links, with descriptors that outlive a rename or
// an unlink as on a real file system. For fuzz targets and tests that need
// millions of loads and saves, where real files would cost most of the time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "store/disk.h"

namespace testing_support {

class MemoryDisk : public store::Disk {
 public:
  // Starts with the directory "/" alone.
  MemoryDisk();

  int open(const char* path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buf, std::size_t n) override;
  ssize_t write(int fd, const void* buf, std::size_t n) override;
  int fsync(int fd) override;
  int close(int fd) override;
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
  bool list_dir(const char* path, std::vector<std::string>& names) override;

  // Direct access for the caller that sets a drive up and looks at it: makes
  // every missing folder on the way, then the file with `bytes`.
  void put(std::string_view path, std::string_view bytes);
  // The file's bytes; false when there is no regular file at `path`.
  bool get(std::string_view path, std::string& bytes);
  // Makes `path` a symbolic link to `target`.
  void symlink(std::string_view target, std::string_view path);
  // Removes everything under "/" but "/" itself; descriptors stay valid.
  void clear();
  // Descriptors not yet closed.
  std::size_t open_descriptors() const { return fds_.size(); }

 private:
  struct Node {
    mode_t type;  // S_IFREG, S_IFDIR or S_IFLNK
    mode_t mode;
    ino_t ino;
    std::string data;  // a file's bytes, or a link's target
    std::map<std::string, std::shared_ptr<Node>, std::less<>> entries;  // a directory's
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
  static void fill_stat(const Node& node, struct stat* st);

  std::shared_ptr<Node> root_;
  std::map<int, Open> fds_;
  int next_fd_ = 1000;
  ino_t next_ino_ = 1;
};

}  // namespace testing_support
