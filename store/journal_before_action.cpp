// What stood before an action, read from its journal for the commands,
// which hold no lock and write nothing.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/journal_layout.h"
#include "store/paths.h"

namespace store {

using namespace journal_layout;

bool read_before_action(const Drive& drive, std::vector<BeforeAction>& files, int& journal_fd) {
  Disk& disk = *drive.disk;
  journal_fd = -1;
  files.clear();
  const std::string host = resolve(drive, path::journal_file);
  constexpr int flags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  Descriptor fd = open_file(disk, host.c_str(), flags);
  if (!fd) return false;
  const long long body = whole_body(disk, fd.get());
  // The same file read again from its start (a journal that went and came
  // back in between is another file), and kept open for its old bytes.
  Descriptor again = body < 0 ? Descriptor{} : open_file(disk, host.c_str(), flags);
  struct stat first, second;
  const bool same = again && disk.fstat(fd.get(), &first) == 0 && disk.fstat(again.get(), &second) == 0 &&
                    first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  (void)fd.close();
  if (!same || !list_files(drive, again.get(), static_cast<std::uint64_t>(body), files)) {
    files.clear();
    return false;
  }
  // A history set aside is read from the old file itself, opened now and
  // kept: under its aside name once the action has moved it, else under its
  // own name, which is then still the old one as long as the aside name was
  // not yet made while the journal stands (the aside file goes only after
  // the journal).
  for (BeforeAction& f : files) {
    if (f.was != BeforeAction::Was::set_aside) continue;
    const std::string aside = aside_path(f.host);
    Descriptor old = open_file(disk, aside.c_str(), flags);
    if (!old) {
      old = open_file(disk, f.host.c_str(), flags);
      struct stat st;
      const bool moved = disk.lstat(aside.c_str(), &st) == 0;
      if (moved) old = open_file(disk, aside.c_str(), flags);
      if (!moved && (disk.fstat(again.get(), &st) != 0 || st.st_nlink == 0)) old = Descriptor{};
    }
    struct stat st;
    if (!old || disk.fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      for (BeforeAction& g : files)
        if (g.fd >= 0) disk.close(g.fd);
      files.clear();
      return false;
    }
    f.was = BeforeAction::Was::replaced;
    f.size = static_cast<std::uint64_t>(st.st_size);
    f.offset = 0;
    f.fd = old.release();
  }
  journal_fd = again.release();
  return true;
}

}  // namespace store
