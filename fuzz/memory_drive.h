// A drive C: for the fuzz targets that go through the ledger's files, held in
// memory behind the disk seam: every load, save and append of a run costs no
// system call, so a run tries many times more inputs than on real files.
#pragma once

#include <string>
#include <string_view>

#include "store/file_system.h"
#include "store/ledger_files.h"
#include "tests/support/memory_disk.h"

namespace fuzz {

inline testing_support::MemoryDisk memory_disk;
inline const store::Drive memory_drive{"/drive_c", &memory_disk};

// Set up once by LLVMFuzzerInitialize: the drive and the ledger's directories.
inline void make_memory_drive() {
  memory_disk.mkdir(memory_drive.root.c_str(), 0755);
  store::make_directories(memory_drive);
}

// The host path of a file in the data directory.
inline std::string data_file(std::string_view name) { return memory_drive.root + "/vindar/ostrel/" + std::string(name); }

// The file's bytes; `exists`, when given, tells whether there is such a file.
inline std::string read_file(const std::string& path, bool* exists = nullptr) {
  std::string bytes;
  const bool found = memory_disk.get(path, bytes);
  if (exists) *exists = found;
  return bytes;
}

inline void write_file(const std::string& path, std::string_view bytes) { memory_disk.put(path, bytes); }
inline void remove_file(const std::string& path) { memory_disk.unlink(path.c_str()); }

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
