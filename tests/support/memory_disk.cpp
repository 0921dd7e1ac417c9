/*
 * Keeps a file system in memory behind the disk calls and works out what a power cut would leave
 * of it. Calls with a path go through find(), calls with a descriptor through descriptor(), and
 * both end at shared nodes, so an open file outlives its name. After record(), changes are also
 * logged on top of a copy of the state at that moment. lost_choices() finds the logged changes
 * that no later fsync covers, losses() turns them into possible losses, and power_cut() replays
 * the rest into another disk.
 */
#include "support/memory_disk.h"

#include "support/file_tree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace testing_support {

namespace {

// Lets a call set errno and return -1 in one statement, for int and ssize_t results alike.
int fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

// The root is made once every member is set (the inode counter included).
MemoryDisk::MemoryDisk() { root_ = make(S_IFDIR, 0755); }

// Gives a node that is in no folder and in no log yet; the caller does both. Inode numbers only go
// up, so a number in the log keeps meaning the same node after a removal.
std::shared_ptr<MemoryDisk::Node> MemoryDisk::make(mode_t type, mode_t mode) {
  auto node = std::make_shared<Node>();
  node->type = type;
  node->mode = mode & 07777;
  node->ino = next_ino_++;
  return node;
}

// Walks a path from the root. It also succeeds when just the last name is absent: out.node is then
// null, while out.dir and out.name say where to make it. An absent name or a non-folder earlier in
// the path fails with ENOENT or ENOTDIR.
bool MemoryDisk::find(std::string_view path, bool follow_last, Found& out, int depth) const {
  // Counts the links followed so far. A link to itself would recurse for ever without this; it
  // ends in ELOOP at depth 41.
  if (depth > 40) {
    errno = ELOOP;
    return false;
  }
  // Fixed arrays, no allocation: a fuzz run comes here for every path of
  // every load and save.
  constexpr std::size_t deepest = 64;
  // Views into `path`, which must outlive the walk; for a followed link that is the caller's local
  // string.
  std::string_view names[deepest];
  std::size_t count = 0;
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t cut = std::min(path.find('/', at), path.size());
    const std::string_view name = path.substr(at, cut - at);
    // Doubled slashes and "." vanish here, so /v/../v/./b.txt becomes v, .., v, b.txt.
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
      // ".." at the root stays at the root.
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
  // The node is set here, so open() and mkdir() see an existing folder and never make an entry
  // with an empty name.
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

// Folders hold no data, so their size is 0; a link's size is the length of its target.
void MemoryDisk::fill_stat(const Node& node, struct stat* st) {
  std::memset(st, 0, sizeof *st);
  st->st_mode = node.type | node.mode;
  st->st_ino = node.ino;
  st->st_dev = 1;
  // Constant: names are not counted, so an open file whose name was removed still reports 1.
  st->st_nlink = 1;
  // Every file is the process's own, as on a drive it made itself; asked
  // once, as a status call comes with every path the ledger opens.
  static const uid_t uid = ::geteuid();
  static const gid_t gid = ::getegid();
  st->st_uid = uid;
  st->st_gid = gid;
  st->st_size = static_cast<off_t>(node.data.size());
}

// Refusals come before truncation, so an open that fails leaves existing bytes alone.
int MemoryDisk::open(const char* path, int flags, mode_t mode) {
  Found f;
  // With O_NOFOLLOW a link in the last place comes back as itself and is refused with ELOOP below;
  // otherwise f is already its target.
  if (!find(path, (flags & O_NOFOLLOW) == 0, f)) return -1;
  if (!f.node) {
    if ((flags & O_CREAT) == 0) return fail(ENOENT);
    f.node = make(S_IFREG, mode);
    // After a followed link f.dir and f.name belong to the target, so opening a dangling link with
    // O_CREAT makes the file it points to.
    f.dir->entries[f.name] = f.node;
    log_link(f.dir->ino, f.name, *f.node);
  } else if ((flags & O_CREAT) && (flags & O_EXCL)) {
    return fail(EEXIST);
  }
  if (f.node->type == S_IFLNK) return fail(ELOOP);
  if ((flags & O_DIRECTORY) && f.node->type != S_IFDIR) return fail(ENOTDIR);
  const int access_mode = flags & O_ACCMODE;
  if (f.node->type == S_IFDIR && access_mode != O_RDONLY) return fail(EISDIR);
  if ((flags & O_TRUNC) && access_mode != O_RDONLY && f.node->type == S_IFREG) {
    f.node->data.clear();
    if (recording_) {
      Change c;
      c.kind = Change::truncate;
      c.ino = f.node->ino;
      c.at = 0;
      log_.push_back(std::move(c));
    }
  }
  // Descriptor numbers are not used twice, so a closed one gives EBADF instead of reaching another
  // file.
  fds_[next_fd_] = Open{f.node, 0, flags};
  return next_fd_++;
}

// Shared by read() and pread(); it leaves the descriptor's offset to the caller. A position at or
// past the end gives 0 bytes: of 4 bytes, asking for 64 from position 2 gives 2.
ssize_t MemoryDisk::read_at(const Open& o, void* buf, std::size_t n, std::size_t at) {
  if (o.node->type == S_IFDIR) return fail(EISDIR);
  if ((o.flags & O_ACCMODE) == O_WRONLY) return fail(EBADF);
  const std::string& data = o.node->data;
  at = std::min(at, data.size());
  const std::size_t k = std::min(n, data.size() - at);
  if (k > 0) std::memcpy(buf, data.data() + at, k);
  return static_cast<ssize_t>(k);
}

ssize_t MemoryDisk::read(int fd, void* buf, std::size_t n) {
  Open* o = descriptor(fd);
  if (!o) return -1;
  const std::size_t at = std::min(static_cast<std::size_t>(o->offset), o->node->data.size());
  const ssize_t k = read_at(*o, buf, n, at);
  // A refused read does not move the offset.
  if (k >= 0) o->offset = static_cast<off_t>(at + static_cast<std::size_t>(k));
  return k;
}

ssize_t MemoryDisk::pread(int fd, void* buf, std::size_t n, off_t offset) {
  const Open* o = descriptor(fd);
  if (!o) return -1;
  if (offset < 0) return fail(EINVAL);
  return read_at(*o, buf, n, static_cast<std::size_t>(offset));
}

ssize_t MemoryDisk::write(int fd, const void* buf, std::size_t n) {
  Open* o = descriptor(fd);
  if (!o) return -1;
  if ((o->flags & O_ACCMODE) == O_RDONLY) return fail(EBADF);
  std::string& data = o->node->data;
  // Done at each write, so an append lands at the current end even if another descriptor has made
  // the file longer.
  if (o->flags & O_APPEND) o->offset = static_cast<off_t>(data.size());
  const auto at = static_cast<std::size_t>(o->offset);
  // A gap before the write fills with zero bytes: 2 bytes at offset 10 of a 4-byte file make it 12
  // long, with 4 to 9 zero.
  if (data.size() < at + n) data.resize(at + n, '\0');
  if (n > 0) std::memcpy(data.data() + at, buf, n);
  o->offset = static_cast<off_t>(at + n);
  if (recording_) {
    Change c;
    c.kind = Change::write;
    c.ino = o->node->ino;
    c.bytes = std::string(static_cast<const char*>(buf), n);
    // The position is logged, not the append flag. If an earlier append is lost and this one kept,
    // the replay leaves zero bytes where the earlier one stood.
    c.at = static_cast<off_t>(at);
    log_.push_back(std::move(c));
  }
  return static_cast<ssize_t>(n);
}

// Moves no bytes, as they are in the node already. The log entry is the whole effect:
// lost_choices() keeps each earlier change of the same file or folder because of it.
int MemoryDisk::fsync(int fd) {
  Open* o = descriptor(fd);
  if (!o) return -1;
  if (recording_) {
    Change c;
    c.kind = Change::sync;
    c.ino = o->node->ino;
    log_.push_back(std::move(c));
  }
  return 0;
}

int MemoryDisk::close(int fd) {
  const auto it = fds_.find(fd);
  if (it == fds_.end()) return fail(EBADF);
  // Only the descriptor that took the lock gives it up; closing another one of the same file
  // leaves it held.
  if (it->second.node->locked_by == fd) it->second.node->locked_by = -1;
  fds_.erase(it);
  return 0;
}

// The copy starts with the same flags and offset and then moves on its own. A lock stays with the
// old number.
int MemoryDisk::reopen(int fd) {
  const Open* o = descriptor(fd);
  if (!o) return -1;
  fds_[next_fd_] = *o;
  return next_fd_++;
}

// Works on the names themselves: a link in the last place is moved or replaced, not followed.
int MemoryDisk::rename(const char* from, const char* to) {
  Found a, b;
  if (!find(from, false, a) || !find(to, false, b)) return -1;
  if (!a.node) return fail(ENOENT);
  // Both names lead to one node, so there is nothing to do and nothing to log.
  if (a.node == b.node) return 0;
  // A folder gives way only to another folder, and only when it is empty.
  if (b.node && b.node->type == S_IFDIR && (a.node->type != S_IFDIR || !b.node->entries.empty()))
    return fail(b.node->type == S_IFDIR && a.node->type != S_IFDIR ? EISDIR : ENOTEMPTY);
  if (b.node && b.node->type != S_IFDIR && a.node->type == S_IFDIR) return fail(ENOTDIR);
  const auto node = a.node;
  a.dir->entries.erase(a.name);
  b.dir->entries[b.name] = node;
  // One entry covers both the old and the new name, so a power cut loses or keeps the rename
  // whole.
  if (recording_) {
    Change c;
    c.kind = Change::rename;
    c.dir = a.dir->ino;
    c.to_dir = b.dir->ino;
    c.name = a.name;
    c.to_name = b.name;
    log_.push_back(std::move(c));
  }
  return 0;
}

// Takes away the name only; descriptors still open keep the node and its bytes. The entry is
// logged for the folder, so fsyncing the file does not make the removal last.
int MemoryDisk::unlink(const char* path) {
  Found f;
  if (!find(path, false, f)) return -1;
  if (!f.node) return fail(ENOENT);
  if (f.node->type == S_IFDIR) return fail(EISDIR);
  f.dir->entries.erase(f.name);
  if (recording_) {
    Change c;
    c.kind = Change::unlink;
    c.dir = f.dir->ino;
    c.name = f.name;
    log_.push_back(std::move(c));
  }
  return 0;
}

int MemoryDisk::mkdir(const char* path, mode_t mode) {
  Found f;
  if (!find(path, false, f)) return -1;
  if (f.node) return fail(EEXIST);
  const auto node = make(S_IFDIR, mode);
  f.dir->entries[f.name] = node;
  log_link(f.dir->ino, f.name, *node);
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

// Adds no terminating zero, and a target longer than the buffer is cut without an error.
ssize_t MemoryDisk::readlink(const char* path, char* buf, std::size_t n) {
  Found f;
  if (!find(path, false, f)) return -1;
  if (!f.node) return fail(ENOENT);
  if (f.node->type != S_IFLNK) return fail(EINVAL);
  const std::size_t k = std::min(n, f.node->data.size());
  if (k > 0) std::memcpy(buf, f.node->data.data(), k);
  return static_cast<ssize_t>(k);
}

// Growing fills with zero bytes, and the descriptor's offset stays where it was.
int MemoryDisk::ftruncate(int fd, off_t size) {
  Open* o = descriptor(fd);
  if (!o) return -1;
  if (o->node->type != S_IFREG || (o->flags & O_ACCMODE) == O_RDONLY || size < 0) return fail(EINVAL);
  o->node->data.resize(static_cast<std::size_t>(size), '\0');
  if (recording_) {
    Change c;
    c.kind = Change::truncate;
    c.ino = o->node->ino;
    c.at = size;
    log_.push_back(std::move(c));
  }
  return 0;
}

// Tells only whether the path leads to something; the mode asked for is ignored.
int MemoryDisk::access(const char* path, int) {
  Found f;
  if (!find(path, true, f)) return -1;
  return f.node ? 0 : fail(ENOENT);
}

int MemoryDisk::fchmod(int fd, mode_t mode) {
  Open* o = descriptor(fd);
  if (!o) return -1;
  o->node->mode = mode & 07777;
  if (recording_) {
    Change c;
    c.kind = Change::chmod;
    c.ino = o->node->ino;
    c.mode = o->node->mode;
    log_.push_back(std::move(c));
  }
  return 0;
}

// Checks the descriptor and changes nothing, in keeping with fill_stat(), which reports the
// process as owner throughout.
int MemoryDisk::fchown(int fd, uid_t, gid_t) { return descriptor(fd) ? 0 : -1; }

// The lock belongs to a descriptor number kept in the node, so two descriptors of one file exclude
// each other even within a single program. Shared locks end in EINVAL.
int MemoryDisk::flock(int fd, int operation) {
  Open* o = descriptor(fd);
  if (!o) return -1;
  int& holder = o->node->locked_by;
  switch (operation & ~LOCK_NB) {
    case LOCK_UN:
      // Unlocking through a descriptor that does not hold the lock succeeds and leaves the holder
      // in place.
      if (holder == fd) holder = -1;
      return 0;
    case LOCK_EX:
      // Nothing else runs to let go of it: a lock held elsewhere is refused
      // whether or not the caller would wait.
      if (holder >= 0 && holder != fd) return fail(EWOULDBLOCK);
      holder = fd;
      return 0;
    default:
      return fail(EINVAL);
  }
}

// Appends to `names` without clearing it; "." and ".." are not listed.
bool MemoryDisk::list_dir(const char* path, std::vector<std::string>& names) {
  Found f;
  if (!find(path, true, f) || !f.node || f.node->type != S_IFDIR) return false;
  for (const auto& [name, node] : f.node->entries) names.push_back(name);
  return true;
}

// Goes through the ordinary calls, so while recording it is logged like any other change, and
// nothing is fsynced. Folders already there make mkdir fail, which is ignored.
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

// Paths come without a leading slash, folders as "/", links as "->" and their target. Links are
// not followed, so a loop of them cannot trap the walk, and the idle journal is left out.
std::map<std::string, std::string> MemoryDisk::tree(std::string_view dir) {
  std::map<std::string, std::string> out;
  Found f;
  if (!find(dir, true, f) || !f.node || f.node->type != S_IFDIR) return out;
  // The lambda gets itself as an argument because it cannot call itself by name.
  auto walk = [&out](auto&& self, const Node& folder, const std::string& prefix) -> void {
    for (const auto& [name, node] : folder.entries) {
      const std::string path = prefix + name;
      if (node->type == S_IFDIR) {
        out[path] = "/";
        self(self, *node, path + '/');
      } else if (node->type == S_IFLNK || !idle_journal_file(name, node->data)) {
        out[path] = node->type == S_IFLNK ? "->" + node->data : node->data;
      }
    }
  };
  walk(walk, *f.node, "");
  return out;
}

// Replaces whatever already has the name, without an error.
void MemoryDisk::symlink(std::string_view target, std::string_view path) {
  Found f;
  if (!find(path, false, f)) return;
  auto node = make(S_IFLNK, 0777);
  node->data = target;
  f.dir->entries[f.name] = node;
  log_link(f.dir->ino, f.name, *node);
}

// Writes nothing to the log: the recorded state and the changes still describe the old tree until
// record() is called again.
void MemoryDisk::clear() { root_->entries.clear(); }

// One entry stands for making a node and naming it. A link's target travels in it and cannot be
// lost apart from its name, while a file starts empty and gets its bytes from later writes.
void MemoryDisk::log_link(ino_t dir, const std::string& name, const Node& node) {
  if (!recording_) return;
  Change c;
  c.kind = Change::link;
  c.dir = dir;
  c.ino = node.ino;
  c.name = name;
  if (node.type == S_IFLNK) c.bytes = node.data;
  c.type = node.type;
  c.mode = node.mode;
  log_.push_back(std::move(c));
}

std::size_t MemoryDisk::flushes() const {
  return static_cast<std::size_t>(
      std::count_if(log_.begin(), log_.end(), [](const Change& c) { return c.kind == Change::sync; }));
}

// Takes the present tree as lasting and starts an empty log, dropping any earlier recording.
// Children are kept by inode number, not by pointer, so later changes to the live nodes cannot
// reach this copy.
void MemoryDisk::record() {
  durable_.clear();
  log_.clear();
  recording_ = true;
  // Every node reachable from "/", once each.
  std::vector<const Node*> todo{root_.get()};
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    if (durable_.count(n->ino) != 0) continue;
    Stored& st = durable_[n->ino];
    st.type = n->type;
    st.mode = n->mode;
    st.data = n->data;
    for (const auto& [name, child] : n->entries) {
      st.entries[name] = child->ino;
      todo.push_back(child.get());
    }
  }
}

void MemoryDisk::lost_choices(std::size_t cut, std::vector<std::size_t>& files,
                              std::vector<std::vector<std::size_t>>& folders) const {
  // Walked backwards: a change may be lost while no fsync of its file (or
  // folder) comes after it.
  std::map<ino_t, bool> synced;
  std::map<ino_t, std::vector<std::size_t>> pending;
  for (std::size_t i = cut; i-- > 0;) {
    const Change& c = log_[i];
    if (c.kind == Change::sync) {
      synced[c.ino] = true;
      continue;
    }
    // A change of names belongs to the folder, anything else to the file itself; an fsync of one
    // does not cover the other.
    const ino_t owner = c.folder() != 0 ? c.folder() : c.ino;
    if (synced[owner]) continue;
    if (c.folder() != 0)
      pending[owner].insert(pending[owner].begin(), i);
    else
      files.insert(files.begin(), i);
  }
  // Each list runs in log order, since the backward walk inserts at the front; losses() counts
  // from the back and depends on it.
  for (auto& [folder, changes] : pending) folders.push_back(std::move(changes));
}

// File changes may be lost in any combination, but a folder loses only its latest ones. One open
// file change and a folder with three give 2 x 4 = 8 losses. Above the bound the result is a
// sample that the seed fixes.
std::vector<MemoryDisk::Loss> MemoryDisk::losses(std::size_t cut, std::size_t bound, std::uint32_t seed) const {
  std::vector<std::size_t> files;
  std::vector<std::vector<std::size_t>> folders;
  lost_choices(cut, files, folders);
  // One choice: a subset of `files`, and for each folder how many of its
  // last changes go.
  auto loss_of = [&](const std::vector<bool>& file_lost, const std::vector<std::size_t>& folder_lost) {
    // One flag per change before the cut, true for lost; changes covered by an fsync stay false.
    Loss loss(cut, false);
    for (std::size_t i = 0; i < files.size(); ++i) loss[files[i]] = file_lost[i];
    for (std::size_t f = 0; f < folders.size(); ++f)
      for (std::size_t k = 0; k < folder_lost[f]; ++k) loss[folders[f][folders[f].size() - 1 - k]] = true;
    return loss;
  };
  // How many choices there are, stopping once past the bound.
  std::size_t count = 1;
  // Leaving the loop early also keeps the product from overflowing when many changes are open.
  for (std::size_t i = 0; i < files.size() && count <= bound; ++i) count *= 2;
  for (std::size_t f = 0; f < folders.size() && count <= bound; ++f) count *= folders[f].size() + 1;
  std::vector<Loss> out;
  std::vector<bool> file_lost(files.size(), false);
  std::vector<std::size_t> folder_lost(folders.size(), 0);
  if (count <= bound) {
    // Every choice, counted through like the digits of a number.
    for (;;) {
      out.push_back(loss_of(file_lost, folder_lost));
      // Adds one: a flag that turns true ends the step, one that turns false carries on to the
      // next. With one file change and one folder change the pairs run 0 0, 1 0, 0 1, 1 1.
      std::size_t i = 0;
      for (; i < files.size(); ++i) {
        file_lost[i] = !file_lost[i];
        if (file_lost[i]) break;
      }
      if (i < files.size()) continue;
      std::size_t f = 0;
      for (; f < folders.size(); ++f) {
        // A folder's digit runs from 0 to its number of changes, both included, then returns to 0
        // and carries.
        if (++folder_lost[f] <= folders[f].size()) break;
        folder_lost[f] = 0;
      }
      if (f == folders.size()) return out;
    }
  }
  // Too many choices to list. The two extremes always go in, nothing lost and everything lost,
  // even when the bound is below two.
  out.push_back(loss_of(file_lost, folder_lost));
  for (std::size_t i = 0; i < files.size(); ++i) file_lost[i] = true;
  for (std::size_t f = 0; f < folders.size(); ++f) folder_lost[f] = folders[f].size();
  out.push_back(loss_of(file_lost, folder_lost));
  // The cut goes into the start value, so different cuts draw different samples while the same
  // arguments repeat the same one.
  std::uint64_t state = 0x9e3779b97f4a7c15ull ^ seed ^ (static_cast<std::uint64_t>(cut) << 32);
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // Draws may repeat, so the result can hold the same loss twice.
  while (out.size() < bound) {
    for (std::size_t i = 0; i < files.size(); ++i) file_lost[i] = (next() & 1) != 0;
    for (std::size_t f = 0; f < folders.size(); ++f) folder_lost[f] = next() % (folders[f].size() + 1);
    out.push_back(loss_of(file_lost, folder_lost));
  }
  return out;
}

// Replays the first `cut` changes on a copy of the recorded state, leaving out the lost ones, and
// overwrites `into` with the result. This disk stays as it is, so many losses can be tried on one
// recording. `loss` needs at least `cut` flags.
void MemoryDisk::power_cut(std::size_t cut, const Loss& loss, MemoryDisk& into) const {
  Image image = durable_;
  for (std::size_t i = 0; i < cut; ++i) {
    if (loss[i]) continue;
    const Change& c = log_[i];
    switch (c.kind) {
      case Change::link: {
        // A node made anew: every change to it comes after this one.
        Stored& node = image[c.ino];
        node.type = c.type;
        node.mode = c.mode;
        node.data = c.bytes;
        image[c.dir].entries[c.name] = c.ino;
        break;
      }
      case Change::unlink:
        image[c.dir].entries.erase(c.name);
        break;
      case Change::rename: {
        Stored& from = image[c.dir];
        const auto it = from.entries.find(c.name);
        if (it == from.entries.end()) break;  // its name was lost before
        const ino_t ino = it->second;
        from.entries.erase(it);
        image[c.to_dir].entries[c.to_name] = ino;
        break;
      }
      case Change::write: {
        // If the file's name was lost, the bytes go to an entry that no folder leads to, and the
        // build below never reaches it.
        std::string& data = image[c.ino].data;
        const auto at = static_cast<std::size_t>(c.at);
        // Bytes of a lost earlier write come back as zeros when this later one reaches past them.
        if (data.size() < at + c.bytes.size()) data.resize(at + c.bytes.size(), '\0');
        data.replace(at, c.bytes.size(), c.bytes);
        break;
      }
      case Change::truncate:
        image[c.ino].data.resize(static_cast<std::size_t>(c.at), '\0');
        break;
      case Change::chmod:
        image[c.ino].mode = c.mode;
        break;
      case Change::sync:
        break;
    }
  }
  // The nodes reachable from "/", built once each.
  std::map<ino_t, std::shared_ptr<Node>> built;
  ino_t highest = 0;
  for (const auto& [ino, stored] : image) highest = std::max(highest, ino);
  const ino_t root = root_->ino;
  auto build = [&](auto&& self, ino_t ino) -> std::shared_ptr<Node> {
    if (auto it = built.find(ino); it != built.end()) return it->second;
    const Stored& stored = image[ino];
    auto node = std::make_shared<Node>();
    node->type = stored.type;
    node->mode = stored.mode;
    node->ino = ino;
    node->data = stored.data;
    // Noted before its children are built, so a node met again is shared, not built a second time.
    built[ino] = node;
    for (const auto& [name, child] : stored.entries) node->entries[name] = self(self, child);
    return node;
  };
  into.root_ = build(build, root);
  // Descriptors do not survive the cut, and recording is off below: `into` needs its own record()
  // before a second cut can be studied on it.
  into.fds_.clear();
  // Above the numbers used on either side, so a node made later cannot take over one from before
  // the cut.
  into.next_ino_ = std::max(next_ino_, highest + 1);
  into.recording_ = false;
  into.durable_.clear();
  into.log_.clear();
}

}  // namespace testing_support
