// Loaded with LD_PRELOAD into the program: a disk that fills up. Files under
// $QUORVANE_FAIL_DIR together take $QUORVANE_FAIL_AFTER bytes more; the write
// that reaches the limit takes what still fits, and every later one fails
// with ENOSPC, as a full disk does. Bytes written over a file's own bytes
// take no room, as on a file system that writes in place. Other files and
// the terminal are left alone.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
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
  // Over the file's own bytes: written, as far as they go.
  struct stat st;
  const off_t at = (::fcntl(fd, F_GETFL) & O_APPEND) != 0 ? -1 : ::lseek(fd, 0, SEEK_CUR);
  if (at >= 0 && ::fstat(fd, &st) == 0 && at < st.st_size) {
    const size_t over = static_cast<size_t>(st.st_size - at);
    return real_write()(fd, buf, over < n ? over : n);
  }
  if (left == 0) {
    errno = ENOSPC;
    return -1;
  }
  const size_t fits = static_cast<unsigned long long>(left) < n ? static_cast<size_t>(left) : n;
  const ssize_t r = real_write()(fd, buf, fits);
  if (r > 0) left -= r;
  return r;
}
