// The recovery at start-up and the rollback of an action: the undoing of a
// whole journal, and the removal of one cut short (journal.h says why that
// is safe).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/journal_layout.h"
#include "store/paths.h"

namespace store {

using namespace journal_layout;

namespace {

// Whether `host` holds exactly the `size` bytes at `offset` in the journal.
bool holds_already(Disk& disk, const std::string& journal, std::uint64_t offset, std::uint64_t size,
                   const std::string& host) {
  const Descriptor file = open_file(disk, host.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (!file) return false;
  struct stat st;
  bool same =
      disk.fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == size;
  if (!same) return false;
  const Descriptor fd = open_file(disk, journal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (!fd) return false;
  JournalReader in(disk, fd.get(), offset + size);
  std::vector<char> mine(chunk);
  return in.stream(offset, [](std::string_view) { return true; }) && in.stream(size, [&](std::string_view piece) {
    return read_all(disk, file.get(), mine.data(), piece.size()) &&
           std::memcmp(mine.data(), piece.data(), piece.size()) == 0;
  });
}

// Undoes one file from the journal.
bool undo_append(Disk& disk, const std::string& host, std::uint64_t size) {
  Descriptor fd = open_regular(disk, host, 0);
  if (!fd) return nothing_there(errno);  // never created: nothing to undo
  struct stat st;
  bool ok = disk.fstat(fd.get(), &st) == 0;
  // Only ever cut back: a file shorter than it was is not this action's doing.
  if (ok && static_cast<std::uint64_t>(st.st_size) > size)
    ok = disk.ftruncate(fd.get(), static_cast<off_t>(size)) == 0 && disk.fsync(fd.get()) == 0;
  return fd.close() && ok;
}

bool undo_creation(Disk& disk, const std::string& host) {
  struct stat st;
  if (disk.lstat(host.c_str(), &st) != 0) return nothing_there(errno);
  if (!S_ISREG(st.st_mode)) return true;  // not a file the action made
  return disk.unlink(host.c_str()) == 0 || errno == ENOENT;
}

// Rolls back the whole journal `journal`, open at `fd` at its start, only the
// files in `only` when it is not null.
bool undo(const Drive& drive, const std::string& journal, int fd, const Head& head,
          const std::vector<std::string>* only) {
  Disk& disk = *drive.disk;
  JournalReader in(disk, fd, head.end);
  std::vector<char> skipped(head.start);
  if (!in.take(skipped.data(), skipped.size())) return false;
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
      case 'S': {
        // The old history, when it was set aside, takes its name again.
        struct stat st;
        const std::string aside = aside_path(host);
        if (!wanted) break;
        if (disk.lstat(aside.c_str(), &st) != 0) {
          ok = nothing_there(errno) && ok;
          break;
        }
        if (S_ISREG(st.st_mode)) ok = disk.rename(aside.c_str(), host.c_str()) == 0 && ok;
        break;
      }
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
        // A plain file of one name, as the action writes it, is written
        // again where it stands: that needs no room beyond what its old
        // bytes had, so it holds on a full disk, and a write cut short is
        // written again by the next start. Any other goes whole to a
        // temporary file, then is renamed over it, so a failure leaves the
        // file as it is and the journal to try again. A link is written
        // through in place, so it stays a link.
        struct stat st;
        if (disk.stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {  // no longer a file: not ours
          if (!in.stream(size, [](std::string_view) { return true; })) return false;
          break;
        }
        const bool in_place = plain_file(disk, host) || (disk.lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
        const std::string folder = dir_of(host);
        const std::string temp = in_place ? host
                                          : folder + "/." + host.substr(folder.size() + 1) +
                                                std::string(temporary_infix) + "undone";
        // The temporary name is this program's own: whatever stands there goes.
        if (!in_place) disk.unlink(temp.c_str());
        Descriptor out = open_regular(disk, temp, in_place ? O_CREAT : O_CREAT | O_EXCL | O_NOFOLLOW);
        const bool opened = static_cast<bool>(out);
        bool written = opened;
        if (!written && errno == ENOENT) {  // its folder is gone
          if (!in.stream(size, [](std::string_view) { return true; })) return false;
          break;
        }
        // The file keeps the mode it has now.
        struct stat now;
        if (written && !in_place && disk.stat(host.c_str(), &now) == 0)
          (void)disk.fchmod(out.get(), now.st_mode & 07777);
        if (!in.stream(size, [&](std::string_view piece) {
              written = written && write_all(disk, out.get(), piece);
              return true;
            }))
          return false;
        if (opened) {
          // In place, the old bytes went over the new ones: what is left
          // after them goes.
          written = written && (!in_place || disk.ftruncate(out.get(), static_cast<off_t>(size)) == 0);
          written = written && disk.fsync(out.get()) == 0;
          written = out.close() && written;
        }
        if (!in_place && opened) {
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

// Whether the whole journal `journal` reads as a list of files, read once
// without touching any of them.
bool well_formed(const Drive& drive, const std::string& journal, const Head& head) {
  const Descriptor fd = open_file(*drive.disk, journal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (!fd) return false;
  std::vector<BeforeAction> files;
  return list_files(drive, fd.get(), head, files);
}

// The save's temporary files: "." then a data file's name, then ".tmp" (as
// older versions named them) or ".tmp-" and six letters or digits.
bool is_temporary(const std::string& name) {
  static constexpr std::string_view files[] = {file_name(path::main_file), file_name(path::item_file),
                                                file_name(path::history_file), file_name(path::full_history_file)};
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

}  // namespace

namespace journal_layout {

bool settle_journal(const Drive& drive, const std::string& host, const std::vector<std::string>* only) {
  Disk& disk = *drive.disk;
  struct stat st;
  if (disk.lstat(host.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;  // not ours to remove; no action can begin
  Head head;
  {
    const Descriptor fd = open_file(disk, host.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (!fd) return false;
    head = read_head(disk, fd.get());
  }
  // A kept journal at rest: nothing to do, and nothing written.
  if (head.idle) return true;
  // One that never reached its end, or does not read as a journal (it was
  // not written by this program), stands for no change.
  if (head.whole && !well_formed(drive, host, head)) head.whole = false;
  if (head.whole) {
    // Read again from its start.
    const Descriptor again = open_file(disk, host.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (!again || !undo(drive, host, again.get(), head, only)) return false;
  }
  // The undoing lasts (undo() fsynced it) before the journal says idle; a
  // kept journal is left idle. Any other file goes, and so does a kept one
  // whose header cannot be written (a disk that takes no byte more).
  if (head.version == 2 && put_header(disk, host, idle_header(head.number + 1), true)) return true;
  if (disk.unlink(host.c_str()) != 0 && errno != ENOENT) return false;
  return sync_folder(disk, dir_of(host));
}

}  // namespace journal_layout

bool recover(const Drive& drive) {
  Disk& disk = *drive.disk;
  const std::string host = resolve(drive, path::journal_file);
  const bool settled = settle_journal(drive, host, nullptr);
  std::vector<std::string> names;
  const std::string dir = dir_of(host);
  // The history set aside by an action stays as long as its journal does.
  const std::string aside = aside_path(resolve(drive, path::history_file));
  if (disk.list_dir(dir.c_str(), names)) {
    for (const std::string& name : names) {
      if (!is_temporary(name)) continue;
      const std::string path = dir + '/' + name;
      if (!settled && path == aside) continue;
      struct stat st;
      if (disk.lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) disk.unlink(path.c_str());
    }
  }
  return settled;
}

}  // namespace store
