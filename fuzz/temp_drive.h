// A drive C: for the fuzz targets that go through the ledger's files: one
// directory under TMPDIR for the whole run, removed at exit, on a disk that
// skips fsync (the files are thrown away, and syncing every save would make
// each run many times slower).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>

#include "fuzz/fuzz_support.h"
#include "store/file_system.h"
#include "store/ledger_files.h"

namespace fuzz {

class UnsyncedDisk : public store::Disk {
 public:
  int fsync(int) override { return 0; }
};

// Set up once by LLVMFuzzerInitialize, through make_temp_drive.
inline UnsyncedDisk unsynced_disk;
inline store::Drive temp_drive;

inline void make_temp_drive(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvane-fuzz-" + name + "-XXXXXX";
  FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "no temporary directory %s", pattern.c_str());
  temp_drive.root = pattern;
  temp_drive.disk = &unsynced_disk;
  store::make_directories(temp_drive);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(temp_drive.root, ec);
  });
}

// The host path of a file in the data directory.
inline std::string data_file(std::string_view name) { return temp_drive.root + "/vindar/ostrel/" + std::string(name); }

// The file's bytes; `exists`, when given, tells whether the file opened.
inline std::string read_file(const std::string& path, bool* exists = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (exists) *exists = static_cast<bool>(in);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Splits the fuzzer's input at the line `marker`: the bytes before it, and
// those after it (or none, with `found` false).
inline std::string_view split_at(std::string_view& input, std::string_view marker, bool& found) {
  const std::size_t cut = input.find(marker);
  found = cut != std::string_view::npos;
  const std::string_view before = input.substr(0, cut);
  input = found ? input.substr(cut + marker.size()) : std::string_view{};
  return before;
}

}  // namespace fuzz
