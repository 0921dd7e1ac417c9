#include "support/memory_disk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

namespace {

int fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

MemoryDisk::MemoryDisk() : root_(make(S_IFDIR, 0755)) {}

std::shared_ptr<MemoryDisk::Node> MemoryDisk::make(mode_t type, mode_t mode) {
  auto node = std::make_shared<Node>();
  node->type = type;
  node->mode = mode & 07777;
  node->ino = next_ino_++;
  return node;
}

bool MemoryDisk::find(std::string_view path, bool follow_last, Found& out, int depth) const {
  if (depth > 40) {
    errno = ELOOP;
    return false;
  }
  // Fixed arrays, no allocation: a fuzz run comes here for every path of
  // every load and save.
  constexpr std::size_t deepest = 64;
  std::string_view names[deepest];
  std::size_t count = 0;
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t cut = std::min(path.find('/', at), path.size());
    const std::string_view name = path.substr(at, cut - at);
    if (!name.empty() && name != ".") {
      if (count == deepest) {
        errno = ENAMETOOLONG;
        return false;
      }
      names[count++] = name;
    }
    at = cut + 1;
  }
  std::shared_ptr<Node> dirs[deepest + 1] = {root_};  // the folders walked so far, for ".."
  std::size_t walked = 1;
  for (std::size_t i = 0; i < count; ++i) {
    const bool last = i + 1 == count;
    if (names[i] == "..") {
      if (walked > 1) --walked;
      continue;
    }
    Node* dir = dirs[walked - 1].get();
    const auto it = dir->entries.find(names[i]);
    std::shared_ptr<Node> node = it == dir->entries.end() ? nullptr : it->second;
    if (node && node->type == S_IFLNK && (!last || follow_last)) {
      // The target stands in for the link's name; a relative one starts from
      // the link's own folder, which the names before it spell (any link
      // among them has been followed already, so ".." there is plain).
      std::string next;
      if (node->data.empty() || node->data.front() != '/')
        for (std::size_t j = 0; j < i; ++j) (next += '/') += names[j];
      (next += '/') += node->data;
      for (std::size_t j = i + 1; j < count; ++j) (next += '/') += names[j];
      return find(next, follow_last, out, depth + 1);
    }
    if (last) {
      out.dir = dir;
      out.name = std::string(names[i]);
      out.node = std::move(node);
      return true;
    }
    if (!node) {
      errno = ENOENT;
      return false;
    }
    if (node->type != S_IFDIR) {
      errno = ENOTDIR;
      return false;
    }
    dirs[walked++] = std::move(node);
  }
  // A path that ends in a folder: "/" itself, or one ending in "..".
  out.dir = dirs[walked > 1 ? walked - 2 : 0].get();
  out.name.clear();
  out.node = dirs[walked - 1];
  return true;
}

MemoryDisk::Open* MemoryDisk::descriptor(int fd) {
  const auto it = fds_.find(fd);
  if (it == fds_.end()) {
    errno = EBADF;
    return nullptr;
  }
  return &it->second;
}

void MemoryDisk::fill_stat(const Node& node, struct stat* st) {
  std::memset(st, 0, sizeof *st);
  st->st_mode = node.type | node.mode;
  st->st_ino = node.ino;
  st->st_dev = 1;
  st->st_nlink = 1;
  // Every file is the process's own, as on a drive it made itself; asked
  // once, as a status call comes with every path the ledger opens.
  static const uid_t uid = ::geteuid();
  static const gid_t gid = ::getegid();
  st->st_uid = uid;
  st->st_gid = gid;
  st->st_size = static_cast<off_t>(node.data.size());
}

int MemoryDisk::open(const char* path, int flags, mode_t mode) {
  Found f;
  if (!find(path, (flags & O_NOFOLLOW) == 0, f)) return -1;
  if (!f.node) {
    if ((flags & O_CREAT) == 0) return fail(ENOENT);
    f.node = make(S_IFREG, mode);
    f.dir->entries[f.name] = f.node;
  } else if ((flags & O_CREAT) && (flags & O_EXCL)) {
    return fail(EEXIST);
  }
  if (f.node->type == S_IFLNK) return fail(ELOOP);
  if ((flags & O_DIRECTORY) && f.node->type != S_IFDIR) return fail(ENOTDIR);
  const int access_mode = flags & O_ACCMODE;
  if (f.node->type == S_IFDIR && access_mode != O_RDONLY) return fail(EISDIR);
  if ((flags & O_TRUNC) && access_mode != O_RDONLY) f.node->data.clear();
  fds_[next_fd_] = Open{f.node, 0, flags};
  return next_fd_++;
}

ssize_t MemoryDisk::read(int fd, void* buf, std::size_t n) {
  Open* o = descriptor(fd);
  if (!o) return -1;
  if (o->node->type == S_IFDIR) return fail(EISDIR);
  if ((o->flags & O_ACCMODE) == O_WRONLY) return fail(EBADF);
  const std::string& data = o->node->data;
  const std::size_t at = std::min(static_cast<std::size_t>(o->offset), data.size());
  const std::size_t k = std::min(n, data.size() - at);
  if (k > 0) std::memcpy(buf, data.data() + at, k);
  o->offset = static_cast<off_t>(at + k);
  return static_cast<ssize_t>(k);
}

ssize_t MemoryDisk::write(int fd, const void* buf, std::size_t n) {
  Open* o = descriptor(fd);
  if (!o) return -1;
  if ((o->flags & O_ACCMODE) == O_RDONLY) return fail(EBADF);
  std::string& data = o->node->data;
  if (o->flags & O_APPEND) o->offset = static_cast<off_t>(data.size());
  const auto at = static_cast<std::size_t>(o->offset);
  if (data.size() < at + n) data.resize(at + n, '\0');
  if (n > 0) std::memcpy(data.data() + at, buf, n);
  o->offset = static_cast<off_t>(at + n);
  return static_cast<ssize_t>(n);
}

int MemoryDisk::fsync(int fd) { return descriptor(fd) ? 0 : -1; }

int MemoryDisk::close(int fd) { return fds_.erase(fd) ? 0 : fail(EBADF); }

int MemoryDisk::rename(const char* from, const char* to) {
  Found a, b;
  if (!find(from, false, a) || !find(to, false, b)) return -1;
  if (!a.node) return fail(ENOENT);
  if (a.node == b.node) return 0;
  if (b.node && b.node->type == S_IFDIR && (a.node->type != S_IFDIR || !b.node->entries.empty()))
    return fail(b.node->type == S_IFDIR && a.node->type != S_IFDIR ? EISDIR : ENOTEMPTY);
  if (b.node && b.node->type != S_IFDIR && a.node->type == S_IFDIR) return fail(ENOTDIR);
  const auto node = a.node;
  a.dir->entries.erase(a.name);
  b.dir->entries[b.name] = node;
  return 0;
}

int MemoryDisk::unlink(const char* path) {
  Found f;
  if (!find(path, false, f)) return -1;
  if (!f.node) return fail(ENOENT);
  if (f.node->type == S_IFDIR) return fail(EISDIR);
  f.dir->entries.erase(f.name);
  return 0;
}

int MemoryDisk::mkdir(const char* path, mode_t mode) {
  Found f;
  if (!find(path, false, f)) return -1;
  if (f.node) return fail(EEXIST);
  f.dir->entries[f.name] = make(S_IFDIR, mode);
  return 0;
}

int MemoryDisk::fstat(int fd, struct stat* st) {
  Open* o = descriptor(fd);
  if (!o) return -1;
  fill_stat(*o->node, st);
  return 0;
}

int MemoryDisk::stat(const char* path, struct stat* st) {
  Found f;
  if (!find(path, true, f)) return -1;
  if (!f.node) return fail(ENOENT);
  fill_stat(*f.node, st);
  return 0;
}

int MemoryDisk::lstat(const char* path, struct stat* st) {
  Found f;
  if (!find(path, false, f)) return -1;
  if (!f.node) return fail(ENOENT);
  fill_stat(*f.node, st);
  return 0;
}

ssize_t MemoryDisk::readlink(const char* path, char* buf, std::size_t n) {
  Found f;
  if (!find(path, false, f)) return -1;
  if (!f.node) return fail(ENOENT);
  if (f.node->type != S_IFLNK) return fail(EINVAL);
  const std::size_t k = std::min(n, f.node->data.size());
  if (k > 0) std::memcpy(buf, f.node->data.data(), k);
  return static_cast<ssize_t>(k);
}

int MemoryDisk::ftruncate(int fd, off_t size) {
  Open* o = descriptor(fd);
  if (!o) return -1;
  if (o->node->type != S_IFREG || (o->flags & O_ACCMODE) == O_RDONLY || size < 0) return fail(EINVAL);
  o->node->data.resize(static_cast<std::size_t>(size), '\0');
  return 0;
}

int MemoryDisk::access(const char* path, int) {
  Found f;
  if (!find(path, true, f)) return -1;
  return f.node ? 0 : fail(ENOENT);
}

int MemoryDisk::fchmod(int fd, mode_t mode) {
  Open* o = descriptor(fd);
  if (!o) return -1;
  o->node->mode = mode & 07777;
  return 0;
}

int MemoryDisk::fchown(int fd, uid_t, gid_t) { return descriptor(fd) ? 0 : -1; }

bool MemoryDisk::list_dir(const char* path, std::vector<std::string>& names) {
  Found f;
  if (!find(path, true, f) || !f.node || f.node->type != S_IFDIR) return false;
  for (const auto& [name, node] : f.node->entries) names.push_back(name);
  return true;
}

void MemoryDisk::put(std::string_view path, std::string_view bytes) {
  // Every folder on the way first.
  for (std::size_t cut = path.find('/', 1); cut != std::string_view::npos; cut = path.find('/', cut + 1))
    mkdir(std::string(path.substr(0, cut)).c_str(), 0755);
  const int fd = open(std::string(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  write(fd, bytes.data(), bytes.size());
  close(fd);
}

bool MemoryDisk::get(std::string_view path, std::string& bytes) {
  Found f;
  if (!find(path, true, f) || !f.node || f.node->type != S_IFREG) return false;
  bytes = f.node->data;
  return true;
}

void MemoryDisk::symlink(std::string_view target, std::string_view path) {
  Found f;
  if (!find(path, false, f)) return;
  auto node = make(S_IFLNK, 0777);
  node->data = target;
  f.dir->entries[f.name] = node;
}

void MemoryDisk::clear() { root_->entries.clear(); }

}  // namespace testing_support
