// Which host directory stands for drive C:.
#pragma once

#include <optional>
#include <string>

namespace cycle {

// QUORVANE_DRIVE_C when set (it must name an existing directory), else
// $XDG_DATA_HOME/quorvane/drive_c (~/.local/share when XDG_DATA_HOME is unset),
// created when missing. On failure returns nothing and says why in `error`.
std::optional<std::string> drive_root(std::string& error);

// The same directory, found by the same rules, but nothing is created: the
// default location must exist already. For the commands that only read.
std::optional<std::string> find_drive_root(std::string& error);

}  // namespace cycle
