// What stood before an action, read from its journal for the commands,
// which hold no lock and write nothing.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/journal_layout.h"

namespace store {

using namespace journal_layout;

bool read_before_action(const Drive& drive, std::vector<BeforeAction>& files, int& journal_fd) {
  Disk& disk = *drive.disk;
  journal_fd = -1;
  files.clear();
  const std::string host = resolve(drive, journal_file);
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
  journal_fd = again.release();
  return true;
}

}  // namespace store
