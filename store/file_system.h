// Files on drive C:, which is a directory of the host. Paths are written as the
// system writes them ("C:\vindar\ostrel\main.txt"): "/" and "\" both separate
// names, and each name matches an existing one whatever its letter case.
#pragma once

#include <string>
#include <string_view>

#include "store/disk.h"
#include "store/tokens.h"

namespace store {

struct Drive {
  std::string root;  // the host directory that stands for C:
  Disk* disk = &system_disk();
};

// The host path of `path` on `drive`.
std::string resolve(const Drive& drive, std::string_view path);

// A file opened for reading; a file that does not open gives no bytes, and
// `opened()` tells so (a TokenReader over it is failed from the start).
class FileSource : public Source {
 public:
  FileSource(Disk& disk, const std::string& host_path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  bool opened() const { return fd_ >= 0; }
  std::size_t fill(char* buf, std::size_t cap) override;

 private:
  Disk& disk_;
  int fd_;
};

// A reader over a file that may not have opened.
class FileReader {
 public:
  FileReader(const Drive& drive, std::string_view path)
      : source_(*drive.disk, resolve(drive, path)), tokens_(source_.opened() ? &source_ : nullptr) {}
  TokenReader& tokens() { return tokens_; }

 private:
  FileSource source_;
  TokenReader tokens_;
};

// Rewrites the file whole: a temporary file in the same directory, every write
// checked, fsync, rename over the old one, fsync of the directory. On any
// failure the old file stays as it was. A symbolic link is followed, so the
// link itself survives.
[[nodiscard]] bool replace_file(Disk& disk, const std::string& host_path, std::string_view bytes);

// Appends `bytes` in one write on an append-only descriptor, then fsync.
[[nodiscard]] bool append_file(Disk& disk, const std::string& host_path, std::string_view bytes);

[[nodiscard]] bool remove_file(Disk& disk, const std::string& host_path);
// Opens the file for writing from empty and closes it.
[[nodiscard]] bool create_empty(Disk& disk, const std::string& host_path);
[[nodiscard]] bool make_dir(Disk& disk, const std::string& host_path);

}  // namespace store
