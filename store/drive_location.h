// Which host directory stands for drive C:.
#pragma once

#include <optional>
#include <string>

#include "store/disk.h"

namespace store {

// Where drive C: is, with nothing created: QUORVANE_DRIVE_C when set (it must
// name an existing directory), else $XDG_DATA_HOME/quorvane/drive_c
// (~/.local/share when XDG_DATA_HOME is unset), which may not exist yet; a
// HOME that does not exist is an error, never made. On failure returns
// nothing and says why in `error`.
std::optional<std::string> drive_location(std::string& error);

// Makes the missing folders of `root` on `disk` with mode 0700, as the XDG
// base directory rules ask (folders that exist are left as they are). False,
// and why in `error`, when `root` is not a directory afterwards.
bool make_drive_root(const std::string& root, std::string& error, Disk& disk = system_disk());

// drive_location, then make_drive_root.
std::optional<std::string> drive_root(std::string& error);

// The same directory, found by the same rules, but nothing is created: the
// default location must exist already. For the commands that only read.
std::optional<std::string> find_drive_root(std::string& error);

}  // namespace store
