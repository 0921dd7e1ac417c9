/*
 * Turns the results of stat, open and access on a store::Disk into a reason text, where an empty
 * string means nothing to report.
 */
#include "commands/readable.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace commands {

std::string unreadable_because(store::Disk& disk, const std::string& host) {
  struct stat st;
  if (disk.stat(host.c_str(), &st) != 0) return errno == ENOENT ? std::string() : std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  // The open is the real test of permission; O_NONBLOCK keeps it from hanging should a pipe have
  // taken the file's place since the stat.
  const int fd = disk.open(host.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  disk.close(fd);
  return {};
}

std::string unlistable_because(store::Disk& disk, const std::string& host) {
  struct stat st;
  if (disk.stat(host.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? std::string() : std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "is not a directory";
  if (disk.access(host.c_str(), R_OK | X_OK) != 0) return std::strerror(errno);
  // No cause was found, yet "" would tell the caller that no folder stands there.
  return "the folder cannot be listed";
}

bool present(store::Disk& disk, const std::string& host) {
  struct stat st;
  return disk.lstat(host.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

}  // namespace commands
