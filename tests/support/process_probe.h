// What /proc tells about a running program, for the drivers that run the real
// program on a pseudo-terminal (the fault tests and the terminal benchmarks):
// whether it sits in its wait for a key, and the numbers of its status file.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// Whether `pid` blocks in the console's wait for a key: poll() with no time
// limit, or ppoll() without a timespec. Curses' own polls while it reads the
// bytes of a key have a limit and do not count. Nothing where /proc does not
// tell (no /proc/<pid>/syscall, or the program is gone).
inline std::optional<bool> waits_for_key(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string number, fds, count, limit;
  if (!(in >> number)) return std::nullopt;
  if (number == "running" || !(in >> fds >> count >> limit)) return false;
  const long nr = std::strtol(number.c_str(), nullptr, 10);
  const unsigned long long third = std::strtoull(limit.c_str(), nullptr, 16);
#ifdef SYS_poll
  if (nr == SYS_poll) return static_cast<int>(third) == -1;
#endif
#ifdef SYS_ppoll
  if (nr == SYS_ppoll) return third == 0;
#endif
  return false;
}

// The number a field of /proc/<pid>/status begins with (voluntary_ctxt_switches;
// VmRSS and VmHWM in KiB), or -1.
inline long status_field(pid_t pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 && line[field.size()] == ':') {
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

}  // namespace testing_support
