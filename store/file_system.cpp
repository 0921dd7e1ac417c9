#include "store/file_system.h"

#include "store/raw_writers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace store {

namespace {

// Letter case folds ASCII letters only: under a Turkish locale "I" and "i"
// are no pair, and the ledger's names would not be found.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_but_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// The entry of `dir` that is `name` but for letter case, or `name` itself.
std::string match_name(Disk& disk, const std::string& dir, const std::string& name) {
  struct stat st;
  if (disk.lstat((dir + '/' + name).c_str(), &st) == 0) return name;
  std::vector<std::string> names;
  if (disk.list_dir(dir.c_str(), names))
    for (const std::string& entry : names)
      if (same_but_case(entry, name)) return entry;
  return name;
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a write to `path` lands: the final target of its chain of links. A
// relative link is read against the folder that holds the link, as the
// system reads it. False for a chain that does not end (a loop).
bool final_target(Disk& disk, std::string path, std::string& target) {
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st;
    if (disk.lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = std::move(path);
      return true;
    }
    char link[PATH_MAX];
    const ssize_t n = disk.readlink(path.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) return false;
    std::string next(link, static_cast<std::size_t>(n));
    path = next.front() == '/' ? std::move(next) : dir_of(path) + '/' + next;
  }
  errno = ELOOP;
  return false;
}

// What a final target is to a write.
enum class Target {
  file,     // a regular file that this process may write
  missing,  // nothing there: a file may be made
  refused,  // anything else: it receives nothing
};

// A name with a NUL byte (an item name can hold one) names no file: the
// system call would see only the part before it.
Target judge(Disk& disk, const std::string& target, struct stat& st) {
  if (target.find('\0') != std::string::npos) return Target::refused;
  if (disk.lstat(target.c_str(), &st) != 0) return errno == ENOENT ? Target::missing : Target::refused;
  if (!S_ISREG(st.st_mode) || disk.access(target.c_str(), W_OK) != 0) return Target::refused;
  return Target::file;
}

// Follows the links of `host_path` and judges where they end.
Target writable_target(Disk& disk, const std::string& host_path, std::string& target, struct stat& st) {
  if (!final_target(disk, host_path, target)) return Target::refused;
  return judge(disk, target, st);
}

// Opens a judged target for writing, never following a link: a pipe or a
// device put there since it was judged receives nothing.
Descriptor open_target(Disk& disk, const std::string& target, int flags) {
  return open_regular(disk, target, flags | O_NOFOLLOW);
}

// Six letters or digits, fresh for every temporary name.
std::string random_suffix() {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char raw[temporary_random_length];
  if (::getrandom(raw, sizeof raw, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof raw)) {
    // No entropy yet (early boot): the clock and a counter still differ each
    // time, and O_EXCL refuses a name that is taken anyway.
    static unsigned long counter = 0;
    unsigned long long mix = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                             (static_cast<unsigned long long>(::getpid()) << 32) ^ (++counter * 0x9e3779b97f4a7c15ull);
    for (unsigned char& b : raw) {
      b = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ull + 1442695040888963407ull;
      b ^= static_cast<unsigned char>(mix >> 56);
    }
  }
  std::string s(temporary_random_length, ' ');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = letters[raw[i] % (sizeof letters - 1)];
  return s;
}

// A new file beside `target`, made by this call alone: O_EXCL refuses a name
// that is taken (a leftover, a planted link or directory) and the next fresh
// name is tried. Mode 0600 until the caller sets the final one.
Descriptor create_temporary(Disk& disk, const std::string& target, std::string& temp) {
  const std::string stem = dir_of(target) + "/." + name_of(target) + std::string(temporary_infix);
  for (int tries = 0; tries < 64; ++tries) {
    temp = stem + random_suffix();
    Descriptor fd = open_file(disk, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return {};
}

mode_t process_umask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

// A new file gets the mode a plain creation gives; one in place of an old
// file takes the old one's owner and mode (take_owner_and_mode).
bool take_old_mode(Disk& disk, int fd, Target t, const struct stat& old) {
  if (t != Target::file) return disk.fchmod(fd, 0644 & ~process_umask()) == 0;
  return take_owner_and_mode(disk, fd, old);
}

void sync_dir(Disk& disk, const std::string& dir) {
  const Descriptor dfd = open_file(disk, dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd) disk.fsync(dfd.get());
}

// The file rewritten where it stands, as a plain open for writing would: for a
// folder that takes no new file. The new bytes go over the old ones and the
// file is then cut to their length, so a write cut short leaves the rest of
// the old text rather than nothing.
bool write_in_place(Disk& disk, const std::string& target, std::string_view bytes, int create = 0) {
  Descriptor fd = open_target(disk, target, create);
  if (!fd) return false;
  const bool ok = write_all(disk, fd.get(), bytes) &&
                  disk.ftruncate(fd.get(), static_cast<off_t>(bytes.size())) == 0 && disk.fsync(fd.get()) == 0;
  return fd.close() && ok;
}

}  // namespace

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

Descriptor open_regular(Disk& disk, const std::string& path, int flags) {
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return {};
  }
  Descriptor fd = open_file(disk, path.c_str(), flags | O_WRONLY | O_NOCTTY | O_NONBLOCK, 0644);
  if (!fd) return fd;
  struct stat st;
  if (disk.fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    (void)fd.close();
    errno = EINVAL;
  }
  return fd;
}

std::string resolve(const Drive& drive, std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
  std::string host = drive.root;
  while (!path.empty()) {
    const auto cut = path.find_first_of("/\\");
    const std::string_view name = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
    if (name.empty()) continue;
    host = host + '/' + match_name(*drive.disk, host, std::string(name));
  }
  return host;
}

FileSource::FileSource(Disk& disk, const std::string& host_path)
    : disk_(disk), fd_(open_file(disk, host_path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK)) {
  if (!fd_) {
    unopenable_ = errno != ENOENT && errno != ENOTDIR;
    return;
  }
  struct stat st;
  if (disk_.fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) (void)fd_.close();
}

std::size_t FileSource::fill(char* buf, std::size_t cap) {
  if (!fd_ || read_failed_) return 0;
  const ssize_t n = disk_.read(fd_.get(), buf, cap);
  if (n < 0) read_failed_ = true;
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool replace_file(Disk& disk, const std::string& host_path, std::string_view bytes, const std::string& synced_later) {
  std::string target;
  struct stat old;
  const Target t = writable_target(disk, host_path, target, old);
  if (t == Target::refused) return false;

  std::string temp;
  Descriptor fd = create_temporary(disk, target, temp);
  if (!fd) {
    // A folder that takes no new file; never for a full disk or an I/O error.
    if (t == Target::file && (errno == EACCES || errno == EPERM)) return write_in_place(disk, target, bytes);
    return false;
  }
  const bool written = take_old_mode(disk, fd.get(), t, old) && write_all(disk, fd.get(), bytes) &&
                       disk.fsync(fd.get()) == 0;
  const bool closed = fd.close();
  // Rename only after fsync, so a crash leaves the old file or the new one, never half.
  if (!written || !closed || disk.rename(temp.c_str(), target.c_str()) != 0) {
    disk.unlink(temp.c_str());
    return false;
  }
  if (dir_of(target) != synced_later) sync_dir(disk, dir_of(target));
  return true;
}

bool append_file(Disk& disk, const std::string& host_path, std::string_view bytes) {
  std::string target;
  struct stat st;
  const Target t = writable_target(disk, host_path, target, st);
  if (t == Target::refused) return false;
  Descriptor fd = open_target(disk, target, O_APPEND | (t == Target::missing ? O_CREAT : 0));
  if (!fd) return false;
  const bool ok = write_all(disk, fd.get(), bytes) && disk.fsync(fd.get()) == 0;
  return fd.close() && ok;
}

bool empty_file(Disk& disk, const std::string& host_path) { return replace_file(disk, host_path, {}); }

bool rewrite_file(Disk& disk, const std::string& host_path, std::string_view bytes) {
  std::string target;
  struct stat st;
  const Target t = writable_target(disk, host_path, target, st);
  if (t == Target::refused) return false;
  return write_in_place(disk, target, bytes, t == Target::missing ? O_CREAT : 0);
}

bool holds(Disk& disk, const std::string& host_path, std::string_view bytes) {
  const Descriptor fd = open_file(disk, host_path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (!fd) return false;
  struct stat st;
  bool same =
      disk.fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == bytes.size();
  char buf[4096];
  while (same && !bytes.empty()) {
    const ssize_t n = disk.read(fd.get(), buf, std::min(sizeof buf, bytes.size()));
    same = n > 0 && std::string_view(buf, static_cast<std::size_t>(n)) == bytes.substr(0, static_cast<std::size_t>(n));
    if (same) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return same;
}

bool same_file(Disk& disk, const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return disk.stat(a.c_str(), &sa) == 0 && disk.stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool remove_file(Disk& disk, const std::string& host_path) { return disk.unlink(host_path.c_str()) == 0; }

bool take_owner_and_mode(Disk& disk, int fd, const struct stat& old) {
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    if (disk.fchown(fd, old.st_uid, old.st_gid) != 0) (void)disk.fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  // The permission bits alone: a set-user-ID bit has no business on a data
  // file, least of all on one whose owner could not be kept.
  return disk.fchmod(fd, old.st_mode & 0777) == 0;
}

bool create_empty(Disk& disk, const std::string& host_path) {
  std::string target;
  struct stat st;
  const Target t = writable_target(disk, host_path, target, st);
  if (t == Target::refused) return false;
  Descriptor fd = open_target(disk, target, O_CREAT | O_TRUNC);
  if (!fd) return false;
  const bool ok = disk.fsync(fd.get()) == 0;
  return fd.close() && ok;
}

bool make_dir(Disk& disk, const std::string& host_path, mode_t mode) {
  if (disk.mkdir(host_path.c_str(), mode) != 0) return false;
  // A folder made but not fsynced, nor its name in its parent, may be gone
  // after a power cut with every file written into it since.
  sync_dir(disk, host_path);
  sync_dir(disk, dir_of(host_path));
  return true;
}

}  // namespace store
