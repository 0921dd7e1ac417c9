#include "store/file_system.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

// The entry of `dir` that is `name` but for letter case, or `name` itself.
std::string match_name(const std::string& dir, const std::string& name) {
  struct stat st;
  if (::lstat((dir + '/' + name).c_str(), &st) == 0) return name;
  std::string found = name;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (::strcasecmp(e->d_name, name.c_str()) == 0) {
        found = e->d_name;
        break;
      }
    }
    ::closedir(d);
  }
  return found;
}

bool write_all(Disk& disk, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = disk.write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string dir_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Opens a file for writing, never waiting: only a regular file takes ledger
// text. A pipe or a device where a data file should be would otherwise stop
// the program in open() or take the bytes somewhere else. A name with a NUL
// byte (an item name can hold one) names no file: the system call would see
// only the part before it.
int open_for_writing(Disk& disk, const std::string& path, int flags, mode_t mode) {
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  const int fd = disk.open(path.c_str(), flags | O_WRONLY | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0) return fd;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    disk.close(fd);
    return -1;
  }
  return fd;
}

// Where a write to `path` lands: the final target of a chain of links.
std::string follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) break;
    std::string next(target, static_cast<std::size_t>(n));
    path = next.front() == '/' ? next : dir_of(path) + '/' + next;
  }
  return path;
}

}  // namespace

std::string resolve(const Drive& drive, std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
  std::string host = drive.root;
  while (!path.empty()) {
    const auto cut = path.find_first_of("/\\");
    const std::string_view name = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
    if (name.empty()) continue;
    host = host + '/' + match_name(host, std::string(name));
  }
  return host;
}

FileSource::FileSource(Disk& disk, const std::string& host_path)
    : disk_(disk), fd_(disk.open(host_path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK, 0)) {
  if (fd_ < 0) return;
  // Only regular files hold ledger text; a directory, a pipe or a device is
  // taken as a file that did not open.
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    disk_.close(fd_);
    fd_ = -1;
  }
}

FileSource::~FileSource() {
  if (fd_ >= 0) disk_.close(fd_);
}

std::size_t FileSource::fill(char* buf, std::size_t cap) {
  if (fd_ < 0) return 0;
  const ssize_t n = disk_.read(fd_, buf, cap);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool replace_file(Disk& disk, const std::string& host_path, std::string_view bytes) {
  const std::string target = follow_links(host_path);
  const std::string dir = dir_of(target);
  const std::string temp = dir + "/." + target.substr(dir.size() + 1) + ".tmp";

  mode_t mode = 0644;
  if (struct stat st; ::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  const int fd = open_for_writing(disk, temp, O_CREAT | O_TRUNC | O_NOFOLLOW, mode);
  if (fd < 0) return false;
  const bool written = write_all(disk, fd, bytes) && disk.fsync(fd) == 0;
  const bool closed = disk.close(fd) == 0;
  // Rename only after fsync, so a crash leaves the old file or the new one, never half.
  if (!written || !closed || disk.rename(temp.c_str(), target.c_str()) != 0) {
    disk.unlink(temp.c_str());
    return false;
  }
  const int dfd = disk.open(dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (dfd >= 0) {
    disk.fsync(dfd);
    disk.close(dfd);
  }
  return true;
}

bool append_file(Disk& disk, const std::string& host_path, std::string_view bytes) {
  const int fd = open_for_writing(disk, host_path, O_APPEND | O_CREAT, 0644);
  if (fd < 0) return false;
  const bool ok = write_all(disk, fd, bytes) && disk.fsync(fd) == 0;
  return disk.close(fd) == 0 && ok;
}

bool remove_file(Disk& disk, const std::string& host_path) { return disk.unlink(host_path.c_str()) == 0; }

bool create_empty(Disk& disk, const std::string& host_path) {
  const int fd = open_for_writing(disk, host_path, O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = disk.fsync(fd) == 0;
  return disk.close(fd) == 0 && ok;
}

bool make_dir(Disk& disk, const std::string& host_path) { return disk.mkdir(host_path.c_str(), 0755) == 0; }

}  // namespace store
