#include "store/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/history_file.h"
#include "store/paths.h"

namespace store {

namespace {

// The journal's layout, every number little-endian:
//   "QVJ1"
//   per file: kind ('A' appended to, 'R' replaced, 'N' absent), role (one
//     byte), name length (u16) and the item name (item logs only), then for
//     'A' the size before (u64), for 'R' the length of the old bytes (u64)
//     and the bytes
//   end: 'E', the length of everything before it (u64), its FNV-1a (u64)
constexpr char magic[4] = {'Q', 'V', 'J', '1'};
constexpr std::size_t trailer_size = 17;
constexpr std::size_t chunk = 64 * 1024;
constexpr std::size_t name_limit = 255;

constexpr std::uint64_t fnv_basis = 14695981039346656037ull;
std::uint64_t fnv(std::uint64_t h, const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
  return h;
}

void put_number(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
std::uint64_t get_number(const char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

bool read_all(Disk& disk, int fd, char* buf, std::size_t n) {
  while (n > 0) {
    const ssize_t r = disk.read(fd, buf, n);
    if (r <= 0) return false;
    buf += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// A file that is gone, or no longer a file, has nothing left to undo: only a
// failure of the disk itself keeps the journal.
bool nothing_there(int error) {
  return error == ENOENT || error == ENOTDIR || error == EINVAL || error == EISDIR || error == ELOOP ||
         error == ENAMETOOLONG;
}

// The folder's entries made lasting; unlike a save's best-effort fsync of its
// folder, the journal must know that it failed.
bool sync_folder(Disk& disk, const std::string& dir) {
  const int fd = disk.open(dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return nothing_there(errno);
  const bool ok = disk.fsync(fd) == 0;
  return disk.close(fd) == 0 && ok;
}

std::string system_path(Role role, const Item& item) {
  switch (role) {
    case Role::main: return std::string(path::main_file);
    case Role::items: return std::string(path::item_file);
    case Role::history: return std::string(path::history_file);
    case Role::full_history: return std::string(path::full_history_file);
    case Role::item_log: return item_log_path(item);
  }
  return {};
}

bool known_role(char c) {
  return c == 'm' || c == 'i' || c == 'h' || c == 'f' || c == 'l';
}

// Reads a journal in order, through a buffer.
class JournalReader {
 public:
  JournalReader(Disk& disk, int fd, std::uint64_t body) : disk_(disk), fd_(fd), body_(body), left_(body) {}
  // How far into the journal the next byte lies.
  std::uint64_t position() const { return body_ - left_; }
  bool take(char* out, std::size_t n) {
    if (n > left_) return false;
    left_ -= n;
    return read_all(disk_, fd_, out, n);
  }
  template <class Sink>
  bool stream(std::uint64_t n, Sink&& sink) {
    if (n > left_) return false;
    char buf[chunk];
    while (n > 0) {
      const std::size_t piece = n < chunk ? static_cast<std::size_t>(n) : chunk;
      if (!take(buf, piece) || !sink(std::string_view(buf, piece))) return false;
      n -= piece;
    }
    return true;
  }
  bool at_end() const { return left_ == 0; }

 private:
  Disk& disk_;
  int fd_;
  std::uint64_t body_, left_;
};

// The head of the journal's next file: its kind ('A', 'R' or 'N') and where
// its role and name put it on the drive.
bool next_file(JournalReader& in, const Drive& drive, char& kind, std::string& host) {
  char rec[4];
  if (!in.take(rec, sizeof rec) || !known_role(rec[1])) return false;
  const std::size_t name_size = static_cast<std::size_t>(get_number(rec + 2, 2));
  if (name_size > name_limit) return false;
  Item name(name_size, '\0');
  if (!in.take(name.data(), name_size)) return false;
  kind = rec[0];
  host = resolve(drive, system_path(static_cast<Role>(rec[1]), name));
  return true;
}

// Whether `host` holds exactly the `size` bytes at `offset` in the journal.
bool holds_already(Disk& disk, const std::string& journal, std::uint64_t offset, std::uint64_t size,
                   const std::string& host) {
  const int file = disk.open(host.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK, 0);
  if (file < 0) return false;
  struct stat st;
  bool same = disk.fstat(file, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == size;
  const int fd = same ? disk.open(journal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0) : -1;
  if (fd >= 0) {
    JournalReader in(disk, fd, offset + size);
    std::vector<char> mine(chunk);
    same = in.stream(offset, [](std::string_view) { return true; }) && in.stream(size, [&](std::string_view piece) {
      return read_all(disk, file, mine.data(), piece.size()) && std::memcmp(mine.data(), piece.data(), piece.size()) == 0;
    });
    disk.close(fd);
  } else {
    same = false;
  }
  disk.close(file);
  return same;
}

// The length of the journal's body when it is whole, or -1.
long long whole_body(Disk& disk, int fd) {
  struct stat st;
  if (disk.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(sizeof magic + trailer_size))
    return -1;
  const std::uint64_t body = static_cast<std::uint64_t>(st.st_size) - trailer_size;
  std::uint64_t h = fnv_basis, left = body;
  char buf[chunk];
  while (left > 0) {
    const std::size_t piece = left < chunk ? static_cast<std::size_t>(left) : chunk;
    if (!read_all(disk, fd, buf, piece)) return -1;
    h = fnv(h, buf, piece);
    left -= piece;
  }
  char end[trailer_size];
  if (!read_all(disk, fd, end, trailer_size) || end[0] != 'E' || get_number(end + 1, 8) != body ||
      get_number(end + 9, 8) != h)
    return -1;
  return static_cast<long long>(body);
}

// Undoes one file from the journal.
bool undo_append(Disk& disk, const std::string& host, std::uint64_t size) {
  const int fd = open_regular(disk, host, 0);
  if (fd < 0) return nothing_there(errno);  // never created: nothing to undo
  struct stat st;
  bool ok = disk.fstat(fd, &st) == 0;
  // Only ever cut back: a file shorter than it was is not this action's doing.
  if (ok && static_cast<std::uint64_t>(st.st_size) > size)
    ok = disk.ftruncate(fd, static_cast<off_t>(size)) == 0 && disk.fsync(fd) == 0;
  return disk.close(fd) == 0 && ok;
}

bool undo_creation(Disk& disk, const std::string& host) {
  struct stat st;
  if (disk.lstat(host.c_str(), &st) != 0) return nothing_there(errno);
  if (!S_ISREG(st.st_mode)) return true;  // not a file the action made
  return disk.unlink(host.c_str()) == 0 || errno == ENOENT;
}

// Rolls back the whole journal `journal`, open at `fd` (its body `body` bytes
// long), only the files in `only` when it is not null.
bool undo(const Drive& drive, const std::string& journal, int fd, std::uint64_t body,
          const std::vector<std::string>* only) {
  Disk& disk = *drive.disk;
  JournalReader in(disk, fd, body);
  char head[sizeof magic];
  if (!in.take(head, sizeof head) || std::memcmp(head, magic, sizeof magic) != 0) return false;
  bool ok = true;
  std::vector<std::string> dirs;
  while (!in.at_end()) {
    char kind;
    std::string host;
    if (!next_file(in, drive, kind, host)) return false;
    bool wanted = only == nullptr;
    if (only != nullptr)
      for (const std::string& h : *only) wanted = wanted || h == host;
    if (wanted && std::find(dirs.begin(), dirs.end(), dir_of(host)) == dirs.end()) dirs.push_back(dir_of(host));
    char number[8];
    switch (kind) {
      case 'N':
        if (wanted) ok = undo_creation(disk, host) && ok;
        break;
      case 'A':
        if (!in.take(number, 8)) return false;
        if (wanted) ok = undo_append(disk, host, get_number(number, 8)) && ok;
        break;
      case 'R': {
        if (!in.take(number, 8)) return false;
        const std::uint64_t size = get_number(number, 8);
        if (!wanted) {
          if (!in.stream(size, [](std::string_view) { return true; })) return false;
          break;
        }
        // A file the action never reached (or that a replace left as it was)
        // is not written at all: on a full disk it could not be.
        if (holds_already(disk, journal, in.position(), size, host)) {
          if (!in.stream(size, [](std::string_view) { return true; })) return false;
          break;
        }
        // Written whole to a temporary file, then renamed over it, so a
        // failure leaves the file as it is and the journal to try again. A
        // link is written through in place, so it stays a link.
        struct stat st;
        if (disk.stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {  // no longer a file: not ours
          if (!in.stream(size, [](std::string_view) { return true; })) return false;
          break;
        }
        const bool link = disk.lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        const std::string folder = dir_of(host);
        const std::string temp =
            link ? host : folder + "/." + host.substr(folder.size() + 1) + std::string(temporary_infix) + "undone";
        // The temporary name is this program's own: whatever stands there goes.
        if (!link) disk.unlink(temp.c_str());
        const int out = open_regular(disk, temp, link ? O_CREAT | O_TRUNC : O_CREAT | O_EXCL | O_NOFOLLOW);
        bool written = out >= 0;
        if (!written && errno == ENOENT) {  // its folder is gone
          if (!in.stream(size, [](std::string_view) { return true; })) return false;
          break;
        }
        // The file keeps the mode it has now.
        struct stat now;
        if (written && !link && disk.stat(host.c_str(), &now) == 0) (void)disk.fchmod(out, now.st_mode & 07777);
        if (!in.stream(size, [&](std::string_view piece) {
              written = written && write_all(disk, out, piece);
              return true;
            }))
          return false;
        if (out >= 0) {
          written = written && disk.fsync(out) == 0;
          written = disk.close(out) == 0 && written;
        }
        if (!link && out >= 0) {
          written = written && disk.rename(temp.c_str(), host.c_str()) == 0;
          if (!written) disk.unlink(temp.c_str());
        }
        ok = written && ok;
        break;
      }
      default: return false;
    }
  }
  for (const std::string& dir : dirs) ok = sync_folder(disk, dir) && ok;
  return ok;
}

// The files the journal open at `fd` (its body `body` bytes long) names, as
// they stood before its action; false when it does not read as a journal.
bool list_files(const Drive& drive, int fd, std::uint64_t body, std::vector<BeforeAction>& files) {
  JournalReader in(*drive.disk, fd, body);
  char head[sizeof magic];
  if (!in.take(head, sizeof head) || std::memcmp(head, magic, sizeof magic) != 0) return false;
  while (!in.at_end()) {
    char kind;
    BeforeAction f{{}, BeforeAction::Was::absent, 0, 0};
    if (!next_file(in, drive, kind, f.host)) return false;
    char number[8];
    if (kind == 'A' || kind == 'R') {
      if (!in.take(number, 8)) return false;
      f.size = get_number(number, 8);
      f.was = kind == 'A' ? BeforeAction::Was::shorter : BeforeAction::Was::replaced;
      f.offset = in.position();
      if (kind == 'R' && !in.stream(f.size, [](std::string_view) { return true; })) return false;
    } else if (kind != 'N') {
      return false;
    }
    files.push_back(std::move(f));
  }
  return true;
}

// Whether the whole journal `journal` reads as a list of files, read once
// without touching any of them.
bool well_formed(const Drive& drive, const std::string& journal, std::uint64_t body) {
  const int fd = drive.disk->open(journal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  std::vector<BeforeAction> files;
  const bool ok = list_files(drive, fd, body, files);
  drive.disk->close(fd);
  return ok;
}

// The save's temporary files: "." then a data file's name, then ".tmp" (as
// older versions named them) or ".tmp-" and six letters or digits.
bool is_temporary(const std::string& name) {
  static constexpr std::string_view files[] = {"main.txt", "items.txt", "history.txt", "fullhist.txt"};
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  for (std::string_view file : files) {
    if (name.size() < 1 + file.size() || name[0] != '.') continue;
    bool same = true;
    for (std::size_t i = 0; i < file.size(); ++i) same = same && lower(name[1 + i]) == file[i];
    if (!same) continue;
    const std::string_view rest = std::string_view(name).substr(1 + file.size());
    if (rest == ".tmp") return true;
    if (rest.size() != temporary_infix.size() + temporary_random_length || !rest.starts_with(temporary_infix)) continue;
    bool tail = true;
    for (char c : rest.substr(temporary_infix.size())) tail = tail && alnum(c);
    if (tail) return true;
  }
  return false;
}

// Rolls back (or drops, when incomplete) the journal at `host`, then removes it.
bool settle_journal(const Drive& drive, const std::string& host, const std::vector<std::string>* only) {
  Disk& disk = *drive.disk;
  struct stat st;
  if (disk.lstat(host.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;  // not ours to remove; no action can begin
  const int fd = disk.open(host.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  long long body = whole_body(disk, fd);
  disk.close(fd);
  // One that never reached its end, or does not read as a journal (it was
  // not written by this program), stands for no change: it only goes.
  if (body >= 0 && !well_formed(drive, host, static_cast<std::uint64_t>(body))) body = -1;
  bool undone = body < 0;
  if (!undone) {
    // Read again from its start.
    const int again = disk.open(host.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0);
    if (again < 0) return false;
    undone = undo(drive, host, again, static_cast<std::uint64_t>(body), only);
    disk.close(again);
  }
  if (!undone) return false;
  if (disk.unlink(host.c_str()) != 0 && errno != ENOENT) return false;
  return sync_folder(disk, dir_of(host));
}

}  // namespace

Action::~Action() {
  if (begun_ && !done_ && !failed_) fail();
}

Action::Declared* Action::find(Role role, const Item& item) {
  for (Declared& t : targets_)
    if (t.role == role && (role != Role::item_log || t.item == item)) return &t;
  return nullptr;
}

namespace {

// Whether the folder of `host` is there to take a new file.
bool folder_there(Disk& disk, const std::string& host) {
  struct stat folder;
  return disk.stat(dir_of(host).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
}

}  // namespace

void Action::declare(Role role, const Item& item, bool replaced) {
  Disk& disk = *drive_.disk;
  const Item name = role == Role::item_log ? item : Item{};
  if (find(role, name) != nullptr) return;
  Declared t{role, name, replaced, false, 0, resolve(drive_, system_path(role, name))};
  // The one rule: a file that cannot take its change refuses the whole
  // action (see the top of journal.h).
  refused_ = true;
  if (t.host.find('\0') != std::string::npos) return;  // a name no file can have
  // A file the last load could not read is never replaced by a table that
  // did not come from it.
  if (replaced && drive_.unread.count(t.host) != 0) return;
  // A missing item log folder is made again, durably.
  if (role == Role::item_log && !folder_there(disk, t.host)) {
    (void)make_dir(disk, resolve(drive_, path::item_log_root));
    (void)make_dir(disk, resolve(drive_, path::item_log_dir));
  }
  struct stat st;
  if (disk.stat(t.host.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || disk.access(t.host.c_str(), W_OK) != 0) return;
    t.size = static_cast<std::uint64_t>(st.st_size);
  } else {
    // A link to nothing, or no folder to make the file in.
    if (disk.lstat(t.host.c_str(), &st) == 0 || !folder_there(disk, t.host)) return;
    t.absent = true;
  }
  refused_ = false;
  targets_.push_back(std::move(t));
}

void Action::appends(Role role, const Item& item) {
  if (!refused_) declare(role, item, false);
}

void Action::replaces(Role role) {
  if (!refused_) declare(role, {}, true);
}

bool Action::begin() {
  if (refused_) return false;
  Disk& disk = *drive_.disk;
  const std::string host = resolve(drive_, journal_file);
  // A journal that a failed rollback left behind is undone first.
  if (!settle_journal(drive_, host, nullptr)) return false;
  const int fd = disk.open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) {
    // A folder that takes no new file, though its files may be written: the
    // changes go without a journal, each file on its own.
    if (errno != EACCES && errno != EPERM) return false;
    journaled_ = false;
    begun_ = true;
    return true;
  }
  std::uint64_t h = fnv_basis, length = 0;
  std::string out(magic, sizeof magic);
  bool ok = true;
  auto flush = [&] {
    h = fnv(h, out.data(), out.size());
    length += out.size();
    ok = ok && write_all(disk, fd, out);
    out.clear();
  };
  for (Declared& t : targets_) {
    out.push_back(t.absent ? 'N' : t.replaced ? 'R' : 'A');
    out.push_back(static_cast<char>(t.role));
    put_number(out, t.item.size(), 2);
    out += t.item;
    if (t.absent) continue;
    if (!t.replaced) {
      put_number(out, t.size, 8);
      continue;
    }
    // The old bytes, streamed: the file may be far larger than memory.
    const int in = disk.open(t.host.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK, 0);
    struct stat st;
    ok = ok && in >= 0 && disk.fstat(in, &st) == 0 && S_ISREG(st.st_mode);
    t.size = ok ? static_cast<std::uint64_t>(st.st_size) : 0;
    put_number(out, t.size, 8);
    flush();
    std::vector<char> buf(ok ? chunk : 0);
    for (std::uint64_t left = t.size; ok && left > 0;) {
      const std::size_t piece = left < chunk ? static_cast<std::size_t>(left) : chunk;
      ok = read_all(disk, in, buf.data(), piece);
      out.assign(buf.data(), ok ? piece : 0);
      flush();
      left -= piece;
    }
    if (in >= 0) disk.close(in);
  }
  flush();
  out.push_back('E');
  put_number(out, length, 8);
  put_number(out, h, 8);
  ok = ok && write_all(disk, fd, out) && disk.fsync(fd) == 0;
  ok = disk.close(fd) == 0 && ok;
  if (!ok || !sync_folder(disk, dir_of(host))) {
    // Nothing has changed yet: the journal only has to go.
    disk.unlink(host.c_str());
    return false;
  }
  begun_ = true;
  return true;
}

bool Action::fail() {
  if (append_fd_ >= 0) drive_.disk->close(append_fd_);
  append_fd_ = -1;
  if (failed_ || !begun_ || !journaled_) return false;
  failed_ = true;
  std::vector<std::string> touched;
  for (const Declared& t : targets_)
    if (t.touched) touched.push_back(t.host);
  // Left for the next begin() or start-up when it cannot be undone now.
  (void)settle_journal(drive_, resolve(drive_, journal_file), &touched);
  return false;
}

bool Action::includes(Role role) const {
  for (const Declared& t : targets_)
    if (t.role == role) return true;
  return false;
}

bool Action::open_append(Role role, const Item& item) {
  if (failed_ || !begun_ || done_) return false;
  Declared* t = find(role, item);
  if (t == nullptr) return false;
  t->touched = true;
  append_fd_ = open_regular(*drive_.disk, t->host, O_APPEND | (t->absent ? O_CREAT : 0));
  if (append_fd_ >= 0) {
    if (t->absent) t->made = true;
    return true;
  }
  // Whatever the reason (it changed since it was declared, the disk fails),
  // the action changes no file.
  fail();
  return false;
}

bool Action::add(std::string_view bytes) {
  if (failed_) return false;
  if (append_fd_ < 0) return true;
  return write_all(*drive_.disk, append_fd_, bytes) || fail();
}

bool Action::close_append() {
  if (failed_) return false;
  if (append_fd_ < 0) return true;
  Disk& disk = *drive_.disk;
  const bool synced = disk.fsync(append_fd_) == 0;
  const bool closed = disk.close(append_fd_) == 0;
  append_fd_ = -1;
  return (synced && closed) || fail();
}

bool Action::append(Role role, std::string_view bytes, const Item& item) {
  if (!open_append(role, item)) return !failed_ && begun_ && !done_;
  return add(bytes) && close_append();
}

bool Action::empty(Role role) {
  if (failed_ || !begun_ || done_) return false;
  Declared* t = find(role, {});
  if (t == nullptr) return true;
  t->touched = true;
  t->made = true;
  if (role == Role::history) return empty_history(drive_) || fail();
  return empty_file(*drive_.disk, t->host) || fail();
}

bool Action::replace(Role role, std::string_view bytes) {
  if (failed_ || !begun_ || done_) return false;
  Declared* t = find(role, {});
  if (t == nullptr) return true;
  t->touched = true;
  return replace_file(*drive_.disk, t->host, bytes) || fail();
}

bool Action::commit() {
  if (failed_ || !begun_ || done_) return false;
  done_ = !journaled_;
  if (done_) return true;
  Disk& disk = *drive_.disk;
  const std::string host = resolve(drive_, journal_file);
  const std::string data_dir = dir_of(host);
  // A file made by the action stays made once the journal is gone.
  std::vector<std::string> dirs;
  for (const Declared& t : targets_)
    if (t.made && std::find(dirs.begin(), dirs.end(), dir_of(t.host)) == dirs.end()) dirs.push_back(dir_of(t.host));
  for (const std::string& dir : dirs)
    if (!sync_folder(disk, dir)) return fail();
  if (disk.unlink(host.c_str()) != 0) return fail();
  done_ = true;
  // The action has taken effect; a crash before this fsync may still undo it
  // whole at the next start, which is as good.
  (void)sync_folder(disk, data_dir);
  return true;
}

bool recover(const Drive& drive) {
  Disk& disk = *drive.disk;
  const std::string host = resolve(drive, journal_file);
  const bool settled = settle_journal(drive, host, nullptr);
  std::vector<std::string> names;
  const std::string dir = dir_of(host);
  if (disk.list_dir(dir.c_str(), names)) {
    for (const std::string& name : names) {
      if (!is_temporary(name)) continue;
      const std::string path = dir + '/' + name;
      struct stat st;
      if (disk.lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) disk.unlink(path.c_str());
    }
  }
  return settled;
}

bool read_before_action(const Drive& drive, std::vector<BeforeAction>& files, int& journal_fd) {
  Disk& disk = *drive.disk;
  journal_fd = -1;
  files.clear();
  const std::string host = resolve(drive, journal_file);
  const int fd = disk.open(host.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  const long long body = whole_body(disk, fd);
  // The same file read again from its start (a journal that went and came
  // back in between is another file), and kept open for its old bytes.
  const int again = body < 0 ? -1 : disk.open(host.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0);
  struct stat first, second;
  const bool same = again >= 0 && disk.fstat(fd, &first) == 0 && disk.fstat(again, &second) == 0 &&
                    first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  disk.close(fd);
  if (!same || !list_files(drive, again, static_cast<std::uint64_t>(body), files)) {
    if (again >= 0) disk.close(again);
    files.clear();
    return false;
  }
  journal_fd = again;
  return true;
}

}  // namespace store
