// Files on drive C:, which is a directory of the host. Paths are written as the
// system writes them ("C:\vindar\ostrel\main.txt"): "/" and "\" both separate
// names, and each name matches an existing one whatever its letter case (ASCII
// letters only, the same under every locale).
//
// What a write may touch. Only regular files take ledger text, judged where
// the write lands: at the final target of the data file's chain of symbolic
// links (a relative link read against the folder that holds it). A target
// that exists and is not a regular file, or that this process may not write,
// receives nothing; a missing target is created. Nothing else is created,
// renamed or removed, but the temporary file of a replacement, beside its
// target.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "store/descriptor.h"
#include "store/disk.h"
#include "store/tokens.h"

namespace store {

struct Drive {
  std::string root;  // the host directory that stands for C:
  Disk* disk = &system_disk();
};

// What a load could not read: the host paths of the data files that are there
// but could not be read whole (no permission, an I/O error). The load gives
// it; the cycle hands it to the action that follows, which must not put a
// table that did not come from such a file in its place. Empty when every
// file was read, and before any load.
struct LoadReport {
  std::set<std::string> unread{};
};

// Every byte of `bytes` to `fd`; false at the first write that takes none.
[[nodiscard]] bool write_all(Disk& disk, int fd, std::string_view bytes);

// The folder of a host path ("/" for a name at the top, "." for a bare name).
std::string dir_of(const std::string& path);

// Opens `path` for writing, never waiting, and keeps it only when it is a
// regular file: a pipe or a device would stop the program in open() or take
// the bytes somewhere else (closed again, EINVAL). A name with a NUL byte (an
// item name can hold one) names no file: the system call would see only the
// part before it.
Descriptor open_regular(Disk& disk, const std::string& path, int flags);

// The host path of `path` on `drive`.
std::string resolve(const Drive& drive, std::string_view path);

// A file opened for reading; a file that does not open gives no bytes, and
// `opened()` tells so (a TokenReader over it is failed from the start). Only
// a regular file opens: a directory, a pipe or a device is taken as a file
// that did not open.
class FileSource : public Source {
 public:
  FileSource(Disk& disk, const std::string& host_path);
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  bool opened() const { return static_cast<bool>(fd_); }
  // A read failed with an error other than the end of the file; the bytes
  // read so far are not all the file holds.
  bool read_failed() const { return read_failed_; }
  // The file is there but could not be read whole: it did not open for a
  // reason other than its absence (no permission, an I/O error), or a read
  // failed. What was read from it is not what it holds.
  bool unreadable() const { return unopenable_ || read_failed_; }
  std::size_t fill(char* buf, std::size_t cap) override;

 private:
  Disk& disk_;
  Descriptor fd_;
  bool unopenable_ = false;
  bool read_failed_ = false;
};

// A reader over a file that may not have opened.
class FileReader {
 public:
  FileReader(const Drive& drive, std::string_view path) : FileReader(*drive.disk, resolve(drive, path)) {}
  FileReader(Disk& disk, const std::string& host_path)
      : host_(host_path), source_(disk, host_), tokens_(source_.opened() ? &source_ : nullptr) {}
  TokenReader& tokens() { return tokens_; }
  const FileSource& source() const { return source_; }
  const std::string& host_path() const { return host_; }

 private:
  std::string host_;
  FileSource source_;
  TokenReader tokens_;
};

// Whether the regular file at `host_path` holds exactly `bytes`.
bool holds(Disk& disk, const std::string& host_path, std::string_view bytes);

// Whether both paths lead to one and the same file (through links).
bool same_file(Disk& disk, const std::string& a, const std::string& b);

[[nodiscard]] bool remove_file(Disk& disk, const std::string& host_path);
// Opens the file for writing from empty and closes it (at the final target of
// its links, only a regular file).
[[nodiscard]] bool create_empty(Disk& disk, const std::string& host_path);
// The owner of `old` where this process may set it (the group alone when
// only that), then its permission bits, on the file open at `fd`.
bool take_owner_and_mode(Disk& disk, int fd, const struct stat& old);
// Makes the folder; once made, it and the name in its parent are fsynced, so
// it lasts through a power cut. False when it was not made (also when it
// was there already; errno tells why).
[[nodiscard]] bool make_dir(Disk& disk, const std::string& host_path, mode_t mode = 0755);

// The temporary files of replace_file for a file named `name`:
// "." + name + ".tmp-" and six letters or digits.
constexpr std::string_view temporary_infix = ".tmp-";
constexpr std::size_t temporary_random_length = 6;

}  // namespace store
