#include "store/before_action_disk.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

#include "store/journal_layout.h"

namespace store {

BeforeActionDisk::BeforeActionDisk(const Drive& drive) : under_(*drive.disk) {
  (void)read_before_action(drive, files_, journal_fd_, journal_head_);
}

bool BeforeActionDisk::journal_unchanged() {
  using namespace journal_layout;
  if (journal_head_.empty()) return true;  // an older program's: never written over
  std::string now(journal_head_.size(), '\0');
  if (under_.pread(journal_fd_, now.data(), now.size(), 0) != static_cast<ssize_t>(now.size())) return false;
  if (now == journal_head_) return true;
  // The commit that ended the action says idle and leaves the records where
  // they are; only the next action's header comes before they change.
  const std::optional<Header> was = parse_header(journal_head_), is = parse_header(now);
  return was && is && is->state == idle && is->number == was->number + 1;
}

BeforeActionDisk::~BeforeActionDisk() {
  for (const auto& [fd, view] : views_) under_.close(fd);
  for (const BeforeAction& f : files_)
    if (f.fd >= 0) under_.close(f.fd);
  if (journal_fd_ >= 0) under_.close(journal_fd_);
}

const BeforeAction* BeforeActionDisk::named(const char* path) const {
  for (const BeforeAction& f : files_)
    if (f.host == path) return &f;
  return nullptr;
}

int BeforeActionDisk::open(const char* path, int flags, mode_t mode) {
  const BeforeAction* f = named(path);
  if (f == nullptr) return under_.open(path, flags, mode);
  if ((flags & O_ACCMODE) != O_RDONLY) {
    errno = EROFS;
    return -1;
  }
  if (f->was == BeforeAction::Was::absent) {
    errno = ENOENT;
    return -1;
  }
  if (f->was == BeforeAction::Was::shorter) {
    const int fd = under_.open(path, flags, mode);
    if (fd >= 0) views_[fd] = View{f->size, 0, false, 0, true};
    return fd;
  }
  // A replaced file reads the journal's old bytes (a history set aside, the
  // old file's own), through a descriptor of
  // its own so that each reader keeps its own place.
  const int fd = under_.reopen(f->fd >= 0 ? f->fd : journal_fd_);
  if (fd >= 0) views_[fd] = View{f->size, 0, true, f->offset, true, f->fd < 0};
  return fd;
}

ssize_t BeforeActionDisk::read_view(int fd, const View& v, void* buf, std::size_t n, std::uint64_t at,
                                    bool by_place) {
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, v.size - std::min(at, v.size)));
  if (n == 0) return 0;
  if (v.from_journal) {
    const ssize_t r = under_.pread(fd, buf, n, static_cast<off_t>(v.start + at));
    // Read before the header was seen to be as it was: still the old bytes.
    // (Fewer than there are: the records were cut off after the commit.)
    if (v.journal_bytes && r >= 0 && (static_cast<std::size_t>(r) < n || !journal_unchanged())) {
      errno = EIO;
      return -1;
    }
    return r;
  }
  return by_place && v.own_place ? under_.read(fd, buf, n) : under_.pread(fd, buf, n, static_cast<off_t>(at));
}

ssize_t BeforeActionDisk::read(int fd, void* buf, std::size_t n) {
  const auto it = views_.find(fd);
  if (it == views_.end()) return under_.read(fd, buf, n);
  View& v = it->second;
  const ssize_t r = read_view(fd, v, buf, n, v.done, true);
  if (r > 0) v.done += static_cast<std::uint64_t>(r);
  return r;
}

ssize_t BeforeActionDisk::pread(int fd, void* buf, std::size_t n, off_t offset) {
  const auto it = views_.find(fd);
  if (it == views_.end()) return under_.pread(fd, buf, n, offset);
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  return read_view(fd, it->second, buf, n, static_cast<std::uint64_t>(offset), false);
}

int BeforeActionDisk::reopen(int fd) {
  const int again = under_.reopen(fd);
  const auto it = views_.find(fd);
  if (again >= 0 && it != views_.end()) {
    View& copy = views_[again] = it->second;
    copy.own_place = false;
  }
  return again;
}

int BeforeActionDisk::close(int fd) {
  views_.erase(fd);
  return under_.close(fd);
}

// The status of a file as it was: a replaced one as the regular file of its
// old bytes, one appended to at its size before.
int BeforeActionDisk::as_before(const BeforeAction& f, int fd, struct stat* st) {
  if (f.was == BeforeAction::Was::absent) {
    errno = ENOENT;
    return -1;
  }
  const int r = fd >= 0 ? under_.fstat(fd, st) : under_.stat(f.host.c_str(), st);
  if (r != 0) return r;
  const auto now = static_cast<std::uint64_t>(st->st_size);
  if (f.was == BeforeAction::Was::replaced) st->st_mode = (st->st_mode & 07777) | S_IFREG;
  st->st_size = static_cast<off_t>(f.was == BeforeAction::Was::replaced ? f.size : std::min(f.size, now));
  return 0;
}

int BeforeActionDisk::fstat(int fd, struct stat* st) {
  const auto it = views_.find(fd);
  if (it == views_.end()) return under_.fstat(fd, st);
  const View& v = it->second;
  BeforeAction f{{}, v.from_journal ? BeforeAction::Was::replaced : BeforeAction::Was::shorter, v.size, v.start};
  return as_before(f, fd, st);
}

int BeforeActionDisk::stat(const char* path, struct stat* st) {
  const BeforeAction* f = named(path);
  return f == nullptr ? under_.stat(path, st) : as_before(*f, -1, st);
}

int BeforeActionDisk::lstat(const char* path, struct stat* st) {
  const BeforeAction* f = named(path);
  return f == nullptr ? under_.lstat(path, st) : as_before(*f, -1, st);
}

bool BeforeActionDisk::list_dir(const char* path, std::vector<std::string>& names) {
  if (!under_.list_dir(path, names)) return false;
  // A file the action made was not there before it.
  const std::string dir = path;
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&](const std::string& name) {
                               const BeforeAction* f = named((dir + '/' + name).c_str());
                               return f != nullptr && f->was == BeforeAction::Was::absent;
                             }),
              names.end());
  return true;
}

}  // namespace store
