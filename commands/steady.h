// Reading the ledger as one state while the program may change it. An action
// under way when the reading begins (or one a crash cut short) is seen as
// before it, through its journal. One that begins or ends while the reading
// goes on is noticed by the journal's mark (its header is written at both
// moments, before any file changes and after they all have), and a file
// replaced whole without a journal by the data folder's times, which its
// rename moves. The reading is then done again, a few times at most.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "store/before_action_disk.h"
#include "store/file_system.h"
#include "store/journal.h"
#include "store/paths.h"

namespace commands {

// When the data folder last had an entry made, renamed or removed.
struct FolderTimes {
  timespec mtime{}, ctime{};
  bool operator!=(const FolderTimes& o) const { return !(*this == o); }
  bool operator==(const FolderTimes& o) const {
    return mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

inline FolderTimes folder_times(store::Disk& disk, const std::string& folder) {
  struct stat st;
  if (disk.stat(folder.c_str(), &st) != 0) return {};
  return {st.st_mtim, st.st_ctim};
}

// Where a reading starts from: the data folder's times and the journal's mark.
struct Moment {
  FolderTimes folder;
  std::optional<std::string> journal;
};

inline Moment moment(const store::Drive& base, const std::string& folder) {
  return {folder_times(*base.disk, folder), store::journal_stamp(base)};
}

// Whether nothing moved since `before`: the journal's mark is the same (an
// action changes files only between two of its headers), and so are the
// folder's times (a file replaced whole without a journal). Folder times
// alone would miss a change within the clock tick of the reading, as times
// on many file systems are kept to a few milliseconds; the mark misses none.
inline bool steady_since(const store::Drive& base, const std::string& folder, const Moment& before) {
  if (!before.journal) return false;
  const Moment now = moment(base, folder);
  return now.journal == before.journal && now.folder == before.folder;
}

// How often a reading is done again before the command gives up, and how
// long it waits before each new try (a few seconds in all).
constexpr int steady_tries = 100;
inline void wait_before_try(int attempt) {
  ::usleep(static_cast<useconds_t>(std::min(attempt, 50) * 1000));
}

// What a command says when the ledger changed all through its tries.
constexpr const char* kept_changing = "the ledger kept changing while it was read; try again";

// Runs `read(drive)` on the ledger of `base`, seen as before any unfinished
// action, until no action began or ended while it ran; false when one did at
// every try.
template <class Read>
[[nodiscard]] bool read_steadily(const store::Drive& base, Read&& read) {
  const std::string folder = store::resolve(base, store::path::data_dir);
  for (int attempt = 1; attempt <= steady_tries; ++attempt) {
    const Moment before = moment(base, folder);
    store::BeforeActionDisk view(base);
    read(store::Drive{base.root, &view});
    if (steady_since(base, folder, before)) return true;
    wait_before_try(attempt);
  }
  return false;
}

// A file read as it stood when it was opened: never past the size it had
// then, so the bytes that an action appends while the reading goes on (a
// copy's entries, then its closing marker) stay out of it, and so does a
// record that a slow disk has only half written.
class SizeAtOpenDisk : public store::Disk {
 public:
  explicit SizeAtOpenDisk(store::Disk& under) : under_(under) {}
  int open(const char* path, int flags, mode_t mode) override {
    const int fd = under_.open(path, flags, mode);
    struct stat st;
    if (fd >= 0 && under_.fstat(fd, &st) == 0) left_[fd] = static_cast<std::uint64_t>(st.st_size);
    return fd;
  }
  ssize_t read(int fd, void* buf, std::size_t n) override {
    const auto it = left_.find(fd);
    if (it != left_.end()) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, it->second));
    if (n == 0) return 0;
    const ssize_t r = under_.read(fd, buf, n);
    if (r > 0 && it != left_.end()) it->second -= static_cast<std::uint64_t>(r);
    return r;
  }
  int close(int fd) override {
    left_.erase(fd);
    return under_.close(fd);
  }
  int fstat(int fd, struct stat* st) override { return under_.fstat(fd, st); }
  int stat(const char* path, struct stat* st) override { return under_.stat(path, st); }
  int lstat(const char* path, struct stat* st) override { return under_.lstat(path, st); }
  bool list_dir(const char* path, std::vector<std::string>& names) override { return under_.list_dir(path, names); }

 private:
  store::Disk& under_;
  std::map<int, std::uint64_t> left_;
};

// One file of the ledger opened as it stood in one state: before any
// unfinished action, and at no time while an action began or ended. The file
// is then read at leisure, up to the size it had.
class SteadyFile {
 public:
  SteadyFile(const store::Drive& base, const std::string& host) {
    const std::string folder = store::resolve(base, store::path::data_dir);
    for (int attempt = 1;; ++attempt) {
      const Moment before = moment(base, folder);
      source_.reset();
      sized_.reset();
      view_ = std::make_unique<store::BeforeActionDisk>(base);
      sized_ = std::make_unique<SizeAtOpenDisk>(*view_);
      source_ = std::make_unique<store::FileSource>(*sized_, host);
      if (steady_since(base, folder, before)) return;
      if (attempt == steady_tries) {
        steady_ = false;
        return;
      }
      wait_before_try(attempt);
    }
  }
  // False when an action began or ended at every try.
  bool steady() const { return steady_; }
  store::FileSource& source() { return *source_; }
  // The disk it was opened on: the ledger in that state.
  store::Disk& disk() { return *sized_; }

 private:
  std::unique_ptr<store::BeforeActionDisk> view_;
  std::unique_ptr<SizeAtOpenDisk> sized_;
  std::unique_ptr<store::FileSource> source_;
  bool steady_ = true;
};

}  // namespace commands
