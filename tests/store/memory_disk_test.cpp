/*
 * Holds the memory disk against the operating system's file system, then checks what a simulated
 * power cut may leave. One script is played step by step on both disks, each through its own
 * Runner, and success, errno and bytes must match after each step. The power-cut tests put a start
 * state in place, call record(), make changes, and compare the set of trees that all permitted
 * losses lead to. Anything put on the disk before record() counts as already lasting, so that
 * order decides what a test proves.
 */
#include "support/memory_disk.h"

#include <algorithm>
#include <map>
#include <set>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "store/file_system.h"
#include "support/temp_dir.h"

namespace {

// One step of a script run on both disks. Descriptors are named by the slot
// that the step which opened them filled.
struct Step {
  enum Kind { open, write, read, close, rename, unlink, mkdir, truncate, size, link_target, list, symlink } kind;
  std::string a = {}, b = {};  // paths under the drive, or the bytes to write
  // The open flags, except in a truncate step, where it carries the new length in bytes.
  int flags = 0;
  // Index into the Runner's table of eight descriptors, so 0 to 7.
  int slot = 0;
};

// What a step gave: success or the error, and any bytes it read.
struct Outcome {
  bool ok;
  // 0 on success, so a leftover errno cannot make two good outcomes differ.
  int error;
  std::string bytes;
  bool operator==(const Outcome&) const = default;
};

// Draws a folder as text, one line per entry with its path below the start. A folder v holding the
// 4-byte b.txt gives "v/" and then "v/b.txt [4]". A folder that cannot be listed gives "?".
std::string tree(store::Disk& disk, const std::string& dir, const std::string& shown = "") {
  std::vector<std::string> names;
  if (!disk.list_dir(dir.c_str(), names)) return "?";
  // Disks list names in no agreed order; without sorting, equal trees could give different text.
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) {
    const std::string path = dir + "/" + n;
    struct stat st;
    // lstat, not stat: a link is shown as a link, and one that points at itself does not fail
    // here.
    disk.lstat(path.c_str(), &st);
    out += shown + n;
    if (S_ISDIR(st.st_mode)) {
      out += "/\n" + tree(disk, path, shown + n + "/");
    } else if (S_ISLNK(st.st_mode)) {
      char buf[256];
      const ssize_t k = disk.readlink(path.c_str(), buf, sizeof buf);
      // A failed readlink gives -1, which would turn into a huge length without the lower limit of
      // 0.
      out += " -> " + std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(k, 0))) + "\n";
    } else {
      out += " [" + std::to_string(st.st_size) + "]\n";
    }
  }
  return out;
}

// Plays steps on one disk below its own root. The two disks hand out different descriptor numbers,
// so each Runner remembers its own by slot and the script never names a number.
class Runner {
 public:
  Runner(store::Disk& disk, std::string root, bool real) : disk_(disk), root_(std::move(root)), real_(real) {}

  Outcome run(const Step& s) {
    // Only steps that take paths use these; a write step sends s.a itself, without the root in
    // front.
    const std::string a = root_ + s.a, b = root_ + s.b;
    // A failure that sets no errno then shows 0 instead of the error of an earlier step.
    errno = 0;
    switch (s.kind) {
      case Step::open: {
        const int fd = disk_.open(a.c_str(), s.flags, 0644);
        // A refused open leaves the slot as it was, so a later step can fill the same slot.
        if (fd >= 0) fds_[s.slot] = fd;
        return result(fd >= 0);
      }
      // A short write counts as a failure too.
      case Step::write: return result(disk_.write(fds_[s.slot], s.a.data(), s.a.size()) == static_cast<ssize_t>(s.a.size()));
      case Step::read: {
        char buf[64];
        const ssize_t k = disk_.read(fds_[s.slot], buf, sizeof buf);
        Outcome o = result(k >= 0);
        if (k > 0) o.bytes.assign(buf, static_cast<std::size_t>(k));
        return o;
      }
      case Step::close: return result(disk_.close(fds_[s.slot]) == 0);
      case Step::rename: return result(disk_.rename(a.c_str(), b.c_str()) == 0);
      case Step::unlink: return result(disk_.unlink(a.c_str()) == 0);
      case Step::mkdir: return result(disk_.mkdir(a.c_str(), 0755) == 0);
      case Step::truncate: return result(disk_.ftruncate(fds_[s.slot], s.flags) == 0);
      case Step::size: {
        struct stat st;
        Outcome o = result(disk_.stat(a.c_str(), &st) == 0);
        // The size with a letter for the type: b.txt cut to four bytes gives "4f". The script asks
        // this of files only, since the memory disk gives folders size 0 and a real file system
        // need not.
        if (o.ok) o.bytes = std::to_string(st.st_size) + (S_ISDIR(st.st_mode) ? "d" : S_ISREG(st.st_mode) ? "f" : "?");
        return o;
      }
      case Step::link_target: {
        char buf[256];
        const ssize_t k = disk_.readlink(a.c_str(), buf, sizeof buf);
        Outcome o = result(k >= 0);
        if (k > 0) o.bytes.assign(buf, static_cast<std::size_t>(k));
        return o;
      }
      // Reported as a success in any case; a folder that cannot be listed shows up as "?" in the
      // bytes.
      case Step::list: return {true, 0, tree(disk_, a)};
      case Step::symlink:
        // Not a call of the seam: how a test or a user plants a link.
        if (real_) return result(::symlink(s.b.c_str(), a.c_str()) == 0);
        // The cast relies on the constructor's flag: false may be passed only with a MemoryDisk.
        // The target s.b goes in without the root, so a relative one means the same on both disks.
        static_cast<testing_support::MemoryDisk&>(disk_).symlink(s.b, a);
        return {true, 0, ""};
    }
    return {false, 0, ""};
  }

 private:
  // Call it straight after the disk call, before anything else can change errno.
  Outcome result(bool ok) { return {ok, ok ? 0 : errno, ""}; }
  store::Disk& disk_;
  std::string root_;
  bool real_;
  // -1 is no descriptor on either disk, so using an unfilled slot fails with EBADF on both.
  int fds_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// The memory disk answers every step as the operating system's disk does.
TEST(MemoryDisk, AnswersAScriptOfFileSystemCallsAsTheRealDiskDoes) {
  using S = Step;
  // Makes a file that must not exist yet, and refuses a link in the last place of the path.
  const int create = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
  // Steps build on the ones before, so moving one changes what later ones should give. The read
  // through /v/chain, for example, sees "0123" because b.txt was cut to four bytes earlier.
  const Step script[] = {
      {S::mkdir, "/v"},
      {S::mkdir, "/v"},                                         // EEXIST
      {S::mkdir, "/no/such"},                                   // ENOENT
      {S::open, "/v/a.txt", "", create, 0},
      {S::open, "/v/a.txt", "", create, 1},                     // EEXIST
      {S::write, "hello", "", 0, 0},
      {S::close, "", "", 0, 0},
      {S::open, "/v/a.txt", "", O_WRONLY | O_APPEND, 1},
      {S::write, " world", "", 0, 1},
      {S::close, "", "", 0, 1},
      {S::size, "/v/a.txt"},
      {S::open, "/v/a.txt", "", O_RDONLY, 2},
      {S::unlink, "/v/a.txt"},                                  // the open file stays readable
      {S::read, "", "", 0, 2},
      {S::close, "", "", 0, 2},
      {S::unlink, "/v/a.txt"},                                  // ENOENT
      {S::open, "/v/b.txt", "", O_RDWR | O_CREAT | O_TRUNC, 3},
      {S::write, "0123456789", "", 0, 3},
      {S::truncate, "", "", 4, 3},
      {S::close, "", "", 0, 3},
      {S::size, "/v/b.txt"},
      {S::symlink, "/v/rel", "b.txt"},                          // a relative link, from its own folder
      {S::symlink, "/v/chain", "rel"},                          // a chain of links
      {S::size, "/v/chain"},
      {S::link_target, "/v/chain"},
      {S::link_target, "/v/b.txt"},                             // EINVAL
      {S::open, "/v/chain", "", O_WRONLY | O_NOFOLLOW, 4},      // ELOOP
      {S::open, "/v/chain", "", O_RDONLY, 4},
      {S::read, "", "", 0, 4},
      {S::close, "", "", 0, 4},
      {S::symlink, "/v/loop", "loop"},
      {S::open, "/v/loop", "", O_RDONLY, 5},                    // ELOOP
      {S::open, "/v/b.txt/x", "", O_RDONLY, 5},                 // ENOTDIR
      {S::open, "/v", "", O_WRONLY, 5},                         // EISDIR
      {S::open, "/v/b.txt", "", O_RDONLY | O_DIRECTORY, 5},     // ENOTDIR
      {S::mkdir, "/v/sub"},
      {S::open, "/v/sub/c.txt", "", create, 6},
      {S::write, "c", "", 0, 6},
      {S::close, "", "", 0, 6},
      {S::rename, "/v/sub/c.txt", "/v/b.txt"},                  // over an existing file
      {S::rename, "/v/b.txt", "/v/sub"},                        // EISDIR
      {S::rename, "/v/nothing", "/v/x"},                        // ENOENT
      {S::size, "/v/../v/./b.txt"},
      {S::list, ""},
  };
  testing_support::TempDir dir;
  store::Disk real;
  testing_support::MemoryDisk memory;
  // Stands in for the temporary folder; mkdir makes no parents, so it must be there before the
  // first step.
  memory.mkdir("/d", 0755);
  Runner on_real(real, dir.path(), true), on_memory(memory, "/d", false);
  for (std::size_t i = 0; i < std::size(script); ++i) {
    const Outcome want = on_real.run(script[i]);
    const Outcome got = on_memory.run(script[i]);
    EXPECT_EQ(got.ok, want.ok) << "step " << i << " (" << script[i].a << ")";
    EXPECT_EQ(got.error, want.error) << "step " << i << " (" << script[i].a << "): " << std::strerror(got.error)
                                     << " instead of " << std::strerror(want.error);
    EXPECT_EQ(got.bytes, want.bytes) << "step " << i;
  }
  // The script closes each descriptor it gets, so one left over would come from an open that
  // reported failure.
  EXPECT_EQ(memory.open_descriptors(), 0u);
}

}  // namespace

namespace {

using testing_support::MemoryDisk;

// Every state a power cut at the end may leave, as the set of trees seen.
std::set<std::map<std::string, std::string>> cut_states(const MemoryDisk& disk) {
  // A set, because different losses can end in the same tree.
  std::set<std::map<std::string, std::string>> seen;
  // With at most 1000 choices losses() lists them all and the seed has no effect; a test with more
  // would see only a sample.
  for (const MemoryDisk::Loss& loss : disk.losses(disk.changes(), 1000, 1)) {
    MemoryDisk after;
    disk.power_cut(disk.changes(), loss, after);
    seen.insert(after.tree("/"));
  }
  return seen;
}

// Opens for appending and makes the file if needed. Nothing is fsynced here; that is left to the
// caller.
int synced_open(MemoryDisk& disk, const char* path) {
  const int fd = disk.open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  EXPECT_GE(fd, 0);
  return fd;
}

// Makes the folder's name changes last: files made, renamed or removed in it. The bytes of those
// files need an fsync of their own.
void sync_folder(MemoryDisk& disk, const char* path) {
  const int fd = disk.open(path, O_RDONLY | O_DIRECTORY, 0);
  disk.fsync(fd);
  disk.close(fd);
}

TEST(MemoryDiskPowerCut, LosesWhatNoFsyncMadeLastingAndNothingElse) {
  MemoryDisk disk;
  disk.put("/d/old.txt", "old");
  disk.record();
  // A new file, its bytes fsynced, its name not yet.
  const int fd = synced_open(disk, "/d/new.txt");
  disk.write(fd, "ab", 2);
  // Covers the bytes of new.txt but not its name, which is a change to the folder /d.
  disk.fsync(fd);
  disk.close(fd);
  // An append to the old file, not fsynced.
  const int old = synced_open(disk, "/d/old.txt");
  disk.write(old, "+", 1);
  disk.close(old);
  using Tree = std::map<std::string, std::string>;
  // Two independent choices, the new name and the append, give 2 x 2 = 4 trees. Where the name
  // lasts, its bytes are always "ab".
  const std::set<Tree> want = {
      {{"d", "/"}, {"d/old.txt", "old"}},
      {{"d", "/"}, {"d/old.txt", "old+"}},
      {{"d", "/"}, {"d/old.txt", "old"}, {"d/new.txt", "ab"}},
      {{"d", "/"}, {"d/old.txt", "old+"}, {"d/new.txt", "ab"}},
  };
  EXPECT_EQ(cut_states(disk), want);
  // The folder fsynced: the new name lasts; the append still may not.
  sync_folder(disk, "/d");
  EXPECT_EQ(cut_states(disk), (std::set<Tree>{{{"d", "/"}, {"d/old.txt", "old"}, {"d/new.txt", "ab"}},
                                               {{"d", "/"}, {"d/old.txt", "old+"}, {"d/new.txt", "ab"}}}));
}

TEST(MemoryDiskPowerCut, AFolderKeepsItsChangesInOrderAndARenameWhole) {
  MemoryDisk disk;
  disk.put("/d/f.txt", "one");
  disk.record();
  disk.put("/d/t", "two");
  const int fd = disk.open("/d/t", O_RDONLY, 0);
  // Any descriptor of the file will do, even a read-only one. With the bytes lasting, only the
  // folder's three changes stay open: make t, rename, remove. Losing 3, 2, 1 or 0 from the end
  // gives the four trees below.
  disk.fsync(fd);
  disk.close(fd);
  disk.rename("/d/t", "/d/f.txt");
  disk.unlink("/d/f.txt");
  using Tree = std::map<std::string, std::string>;
  // Never the removal without the rename before it, never half a rename.
  EXPECT_EQ(cut_states(disk), (std::set<Tree>{{{"d", "/"}, {"d/f.txt", "one"}},
                                               {{"d", "/"}, {"d/f.txt", "one"}, {"d/t", "two"}},
                                               {{"d", "/"}, {"d/f.txt", "two"}},
                                               {{"d", "/"}}}));
}

TEST(MemoryDiskPowerCut, AFolderTheLedgerMakesLastsWithItsParent) {
  MemoryDisk disk;
  disk.record();
  ASSERT_TRUE(store::make_dir(disk, "/a"));
  ASSERT_TRUE(store::make_dir(disk, "/a/b"));
  // A single tree is allowed, so make_dir must leave no change waiting in "/" or in "/a" when it
  // returns.
  EXPECT_EQ(cut_states(disk), (std::set<std::map<std::string, std::string>>{{{"a", "/"}, {"a/b", "/"}}}));
}

}  // namespace
