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

bool plain_file(Disk& disk, const std::string& host) {
  struct stat st;
  return disk.lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

bool sets_aside(Disk& disk, const std::string& host) {
  return plain_file(disk, host) && disk.access(dir_of(host).c_str(), W_OK) == 0;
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

namespace {

// The FNV-1a of the `n` bytes from where `fd` stands, going on from `h`;
// false when they are not all there.
bool hash_on(Disk& disk, int fd, std::uint64_t n, std::uint64_t& h) {
  char buf[chunk];
  while (n > 0) {
    const std::size_t piece = n < chunk ? static_cast<std::size_t>(n) : chunk;
    if (!read_all(disk, fd, buf, piece)) return false;
    h = fnv(h, buf, piece);
    n -= piece;
  }
  return true;
}

// An older program's journal of `file_size` bytes, its magic read already:
// whole when its end holds the length and the checksum of all before it.
Head made_and_removed(Disk& disk, int fd, std::uint64_t file_size) {
  Head head;
  head.version = 1;
  if (file_size < sizeof magic + trailer_size) return head;
  const std::uint64_t body = file_size - trailer_size;
  std::uint64_t h = fnv(fnv_basis, made_and_removed_magic, sizeof made_and_removed_magic);
  char end[trailer_size];
  if (!hash_on(disk, fd, body - sizeof magic, h) || !read_all(disk, fd, end, trailer_size) || end[0] != 'E' ||
      get_number(end + 1, 8) != body || get_number(end + 9, 8) != h)
    return head;
  head.whole = true;
  head.start = sizeof magic;
  head.end = body;
  return head;
}

}  // namespace

std::string header(char state, std::uint64_t number, std::uint64_t length, std::uint64_t hash) {
  std::string out(magic, sizeof magic);
  out.push_back(state);
  put_number(out, number, 8);
  put_number(out, length, 8);
  put_number(out, hash, 8);
  put_number(out, fnv(fnv_basis, out.data(), out.size()), 8);
  return out;
}

std::string idle_header(std::uint64_t number) { return header(idle, number, 0, fnv_basis); }

std::optional<Header> parse_header(std::string_view head) {
  if (head.size() != header_size || head.substr(0, sizeof magic) != std::string_view(magic, sizeof magic) ||
      get_number(head.data() + header_size - 8, 8) != fnv(fnv_basis, head.data(), header_size - 8))
    return std::nullopt;
  return Header{head[4], get_number(head.data() + 5, 8), get_number(head.data() + 13, 8),
                get_number(head.data() + 21, 8)};
}

Head read_head(Disk& disk, int fd) {
  Head head;
  struct stat st;
  char h[header_size];
  if (disk.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(sizeof magic) ||
      !read_all(disk, fd, h, sizeof magic))
    return head;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (std::memcmp(h, made_and_removed_magic, sizeof magic) == 0) return made_and_removed(disk, fd, size);
  if (size < header_size || !read_all(disk, fd, h + sizeof magic, header_size - sizeof magic)) return head;
  const std::optional<Header> fields = parse_header(std::string_view(h, header_size));
  if (!fields) return head;
  head.version = 2;
  head.number = fields->number;
  head.idle = fields->state == idle;
  head.header.assign(h, header_size);
  std::uint64_t records = fnv_basis;
  if (fields->state != live || fields->length > size - header_size || !hash_on(disk, fd, fields->length, records) ||
      records != fields->hash)
    return head;
  head.whole = true;
  head.start = header_size;
  head.end = header_size + fields->length;
  return head;
}

bool put_header(Disk& disk, const std::string& host, std::string_view head, bool sync) {
  Descriptor fd = open_file(disk, host.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  struct stat st;
  const bool ok = fd && disk.fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && write_all(disk, fd.get(), head) &&
                  (!sync || disk.fsync(fd.get()) == 0);
  // Once written (and fsynced when asked), the header stands whatever the
  // close says.
  (void)fd.close();
  return ok;
}

// The files the journal open at `fd` names, as they stood before its action;
// false when it does not read as a journal.
bool list_files(const Drive& drive, int fd, const Head& head, std::vector<BeforeAction>& files) {
  JournalReader in(*drive.disk, fd, head.end);
  std::vector<char> skipped(head.start);
  if (!head.whole || !in.take(skipped.data(), skipped.size())) return false;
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
