#include "store/drive_location.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "store/file_system.h"

namespace store {

namespace {

bool is_directory(const std::string& path, Disk& disk = system_disk()) {
  struct stat st;
  return disk.stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The default location when QUORVANE_DRIVE_C is unset; nothing when neither
// XDG_DATA_HOME nor HOME says where it is, or when HOME names no directory.
std::optional<std::string> default_root(std::string& error) {
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    // A home that is not there is a mistake of the set-up, not a folder to make.
    if (!is_directory(home)) {
      error = std::string("HOME names no existing directory: '") + home + "'; set QUORVANE_DRIVE_C to the ledger's directory";
      return std::nullopt;
    }
    base = std::string(home) + "/.local/share";
  } else {
    error = "neither XDG_DATA_HOME nor HOME is set; set QUORVANE_DRIVE_C to the ledger's directory";
    return std::nullopt;
  }
  return base + "/quorvane/drive_c";
}

// QUORVANE_DRIVE_C when set: it must name an existing directory.
std::optional<std::string> chosen_root(const char* chosen, std::string& error) {
  if (*chosen == '\0' || !is_directory(chosen)) {
    error = std::string("QUORVANE_DRIVE_C names no existing directory: '") + chosen + "'";
    return std::nullopt;
  }
  return std::string(chosen);
}

}  // namespace

std::optional<std::string> drive_location(std::string& error) {
  if (const char* chosen = std::getenv("QUORVANE_DRIVE_C"); chosen != nullptr) return chosen_root(chosen, error);
  return default_root(error);
}

bool make_drive_root(const std::string& root, std::string& error, Disk& disk) {
  if (is_directory(root, disk)) return true;
  for (std::size_t cut = 1; cut != std::string::npos;) {
    cut = root.find('/', cut + 1);
    const std::string prefix = root.substr(0, cut);
    // Made durable, as every folder the ledger makes.
    if (!make_dir(disk, prefix, 0700) && errno != EEXIST) {
      error = "cannot create " + prefix + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!is_directory(root, disk)) {
    error = root + " is not a directory";
    return false;
  }
  return true;
}

std::optional<std::string> find_drive_root(std::string& error) {
  auto root = drive_location(error);
  if (root && !is_directory(*root)) {
    error = *root + " holds no ledger yet";
    return std::nullopt;
  }
  return root;
}

std::optional<std::string> drive_root(std::string& error) {
  auto root = drive_location(error);
  if (root && !make_drive_root(*root, error)) return std::nullopt;
  return root;
}

}  // namespace store
