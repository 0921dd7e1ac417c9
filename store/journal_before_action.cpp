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
