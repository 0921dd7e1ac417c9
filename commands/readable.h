// Whether a ledger file can be read: a file that is there but cannot be read
// whole is an error for every command, never a file of zeros.
#pragma once

#include <string>

#include "store/disk.h"

namespace commands {

// "" when `host` is a regular file this process can open for reading, or when
// nothing stands there; else why it cannot be read ("Permission denied", "is
// a directory", "is not a regular file", ...).
std::string unreadable_because(store::Disk& disk, const std::string& host);

// Why the folder `host`, which could not be listed, cannot be; "" when nothing
// stands there.
std::string unlistable_because(store::Disk& disk, const std::string& host);

// Whether anything stands at `host` (a link that leads nowhere counts).
bool present(store::Disk& disk, const std::string& host);

// The one line a command prints for it.
inline std::string cannot_read(const std::string& host, const std::string& why) {
  return "cannot read " + host + ": " + why;
}

}  // namespace commands
