// Reading the ledger as one state while the program may change it. An action
// under way when the reading begins (or one a crash cut short) is seen as
// before it, through its journal. One that begins or ends while the reading
// goes on is noticed by the data folder: every action makes and removes its
// journal there, and every save renames its file into it, so the folder's
// times move. The reading is then done again, a few times at most.
#pragma once

#include <sys/stat.h>

#include "store/before_action_disk.h"
#include "store/file_system.h"
#include "store/paths.h"

namespace commands {

// When the data folder last had an entry made, renamed or removed.
struct FolderTimes {
  timespec mtime{}, ctime{};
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

// Runs `read(drive)` on the ledger of `base`, seen as before any unfinished
// action, until no action began or ended while it ran (or `tries` times).
template <class Read>
void read_steadily(const store::Drive& base, Read&& read, int tries = 8) {
  const std::string folder = store::resolve(base, store::path::data_dir);
  for (int attempt = 1;; ++attempt) {
    const FolderTimes before = folder_times(*base.disk, folder);
    store::BeforeActionDisk view(base);
    read(store::Drive{base.root, &view});
    if (attempt == tries || folder_times(*base.disk, folder) == before) return;
  }
}

}  // namespace commands
