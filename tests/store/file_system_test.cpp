// The replacement of a file, seen call by call through the disk seam: the
// temporary file's name and mode, a name that is taken, the old file's mode
// and owner, and when the file is written in place instead.
#include "store/file_system.h"
#include "store/raw_writers.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using testing_support::read_file;
using testing_support::write_file;

// The real disk; records the files created with O_EXCL and their modes, and
// refuses the first `refusals` of them with `error`.
class CreationDisk : public store::Disk {
 public:
  CreationDisk(int refusals = 0, int error = 0) : refusals_(refusals), error_(error) {}
  int open(const char* path, int flags, mode_t mode) override {
    if ((flags & O_EXCL) != 0) {
      created.push_back(path);
      modes.push_back(mode);
      EXPECT_NE(flags & O_NOFOLLOW, 0) << path;
      if (refusals_-- > 0) {
        errno = error_;
        return -1;
      }
    }
    return Disk::open(path, flags, mode);
  }
  std::vector<std::string> created;
  std::vector<mode_t> modes;

 private:
  int refusals_;
  int error_;
};

ino_t inode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}
mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(ReplaceFile, TemporaryFilesHaveFreshNamesBesideTheTargetAndMode0600AndATakenNameIsNeverReused) {
  testing_support::TempDir dir;
  const std::string file = dir / "main.txt";
  write_file(file, "old");
  CreationDisk disk(3, EEXIST);  // three names taken, as by leftovers or planted links
  ASSERT_TRUE(store::replace_file(disk, file, "new"));
  EXPECT_EQ(read_file(file), "new");
  ASSERT_EQ(disk.created.size(), 4u);
  const std::regex name(std::regex_replace(dir.path(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                        R"(/\.main\.txt\.tmp-[A-Za-z0-9]{6})");
  for (std::size_t i = 0; i < disk.created.size(); ++i) {
    EXPECT_TRUE(std::regex_match(disk.created[i], name)) << disk.created[i];
    EXPECT_EQ(disk.modes[i], 0600u);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(disk.created[i], disk.created[j]);
  }
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), "main.txt") << "left behind";
}

TEST(ReplaceFile, TheReplacementKeepsTheOldModeAndOwner) {
  testing_support::TempDir dir;
  const std::string file = dir / "main.txt";
  write_file(file, "old");
  ::chmod(file.c_str(), 0640);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  ASSERT_TRUE(store::replace_file(store::system_disk(), file, "new"));
  EXPECT_EQ(mode_of(file), 0640u);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
}

TEST(ReplaceFile, WritesInPlaceOnlyWhenTheFolderTakesNoNewFile) {
  for (int error : {EACCES, EPERM, ENOSPC, EIO, EDQUOT, EROFS}) {
    SCOPED_TRACE(std::string("the temporary file refused with ") + std::strerror(error));
    testing_support::TempDir dir;
    const std::string file = dir / "main.txt";
    write_file(file, "the old table, longer than the new one");
    const ino_t before = inode(file);
    CreationDisk disk(1000, error);
    const bool in_place = error == EACCES || error == EPERM;
    EXPECT_EQ(store::replace_file(disk, file, "new"), in_place);
    EXPECT_EQ(read_file(file), in_place ? "new" : "the old table, longer than the new one");
    EXPECT_EQ(inode(file), before);
  }
}

}  // namespace

namespace {

// A pipe, a device node and a folder where a ledger file should be: every
// write refuses them, and each stays what it was. (The journal and the
// program refuse them earlier as well; this is the store's own check.)
TEST(RegularFilesOnly, APipeADeviceAndAFolderReceiveNothing) {
  testing_support::TempDir dir;
  const std::string pipe = dir / "pipe.txt", device = dir / "null.txt", folder = dir / "folder.txt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const bool have_device = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // root only
  // A reader on the pipe, so that an open for writing would succeed.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  store::Disk disk;
  for (const std::string& node : {pipe, device, folder}) {
    if (node == device && !have_device) continue;
    struct stat before;
    ASSERT_EQ(::lstat(node.c_str(), &before), 0);
    EXPECT_FALSE(store::replace_file(disk, node, "x\r\n")) << node;
    EXPECT_FALSE(store::append_file(disk, node, "x\r\n")) << node;
    EXPECT_FALSE(store::empty_file(disk, node)) << node;
    struct stat after;
    ASSERT_EQ(::lstat(node.c_str(), &after), 0) << node;
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << node;
    EXPECT_EQ(after.st_ino, before.st_ino) << node;
  }
  char buf[8];
  EXPECT_LE(::read(reader, buf, sizeof buf), 0) << "bytes reached the pipe";
  ::close(reader);
  if (!have_device) GTEST_SKIP() << "mknod needs root: the device case did not run";
}

// A status that says "regular file" about what is a pipe by the time the file
// is opened (a pipe put there in between): an append, which writes where the
// file stands, still refuses it when it opens it.
class PipeInDisguise : public store::Disk {
 public:
  explicit PipeInDisguise(std::string pipe) : pipe_(std::move(pipe)) {}
  int lstat(const char* path, struct stat* st) override {
    const int r = Disk::lstat(path, st);
    if (r == 0 && pipe_ == path) st->st_mode = S_IFREG | 0644;
    return r;
  }
  int stat(const char* path, struct stat* st) override { return lstat(path, st); }

 private:
  std::string pipe_;
};

TEST(RegularFilesOnly, APipePutInPlaceAfterTheCheckReceivesNothing) {
  testing_support::TempDir dir;
  const std::string pipe = dir / "history.txt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  PipeInDisguise disk(pipe);
  EXPECT_FALSE(store::append_file(disk, pipe, "Bought.1.Oak.at.1.each(1gp).Balance:-1\r\n"));
  char buf[8];
  EXPECT_LE(::read(reader, buf, sizeof buf), 0) << "bytes reached the pipe";
  ::close(reader);
}

}  // namespace
