// Loaded with LD_PRELOAD into the program: a disk that fills up. Files under
// $QUORVANE_FAIL_DIR together take $QUORVANE_FAIL_AFTER bytes; the write that
// reaches the limit takes what still fits, and every later one fails with
// ENOSPC, as a full disk does. Other files and the terminal are left alone.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <limits.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using write_fn = ssize_t (*)(int, const void*, size_t);

write_fn real_write() {
  static const write_fn fn = reinterpret_cast<write_fn>(::dlsym(RTLD_NEXT, "write"));
  return fn;
}

bool under_fail_dir(int fd) {
  static const char* const dir = std::getenv("QUORVANE_FAIL_DIR");
  if (dir == nullptr || *dir == '\0') return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const size_t len = std::strlen(dir);
  return std::strncmp(target, dir, len) == 0 && target[len] == '/';
}

// Bytes the disk still takes; negative: no limit.
long long& room() {
  static long long left = [] {
    const char* v = std::getenv("QUORVANE_FAIL_AFTER");
    return v != nullptr ? std::atoll(v) : -1LL;
  }();
  return left;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  long long& left = room();
  if (left < 0 || n == 0 || !under_fail_dir(fd)) return real_write()(fd, buf, n);
  if (left == 0) {
    errno = ENOSPC;
    return -1;
  }
  const size_t fits = static_cast<unsigned long long>(left) < n ? static_cast<size_t>(left) : n;
  const ssize_t r = real_write()(fd, buf, fits);
  if (r > 0) left -= r;
  return r;
}
