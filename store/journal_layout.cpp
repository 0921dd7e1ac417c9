#include "store/journal_layout.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/paths.h"

namespace store::journal_layout {

namespace {

bool known_role(char c) {
  return c == 'm' || c == 'i' || c == 'h' || c == 'f' || c == 'l';
}

}  // namespace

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
  Descriptor fd = open_file(disk, dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (!fd) return nothing_there(errno);
  const bool ok = disk.fsync(fd.get()) == 0;
  return fd.close() && ok;
}

std::string aside_path(const std::string& host) {
  const std::string folder = dir_of(host);
  return folder + "/." + host.substr(folder.size() + 1) + std::string(temporary_infix) + "before";
}

bool sets_aside(Disk& disk, const std::string& host) {
  struct stat st;
  return disk.lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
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
    } else if (kind == 'S' && f.host == resolve(drive, path::history_file)) {
      f.was = BeforeAction::Was::set_aside;
    } else if (kind != 'N') {
      return false;
    }
    files.push_back(std::move(f));
  }
  return true;
}

}  // namespace store::journal_layout
