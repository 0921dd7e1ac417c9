// The raw writers of the ledger files: each changes one file on its own,
// outside any action. Only the store itself uses them, for the changes of
// an action (store/journal.h), so that every write to a ledger file goes
// through one (a check in tests/layers keeps any other file from including
// this header; the store's own tests and the tests' journal-less save in
// tests/support are the exceptions).
#pragma once

#include <string>
#include <string_view>

#include "store/file_system.h"

namespace store {

// Rewrites the file whole, at the final target of its links (the links stay):
// a temporary file with a fresh name beside the target, mode 0600 until it
// takes the old file's mode and owner, every write checked, fsync, rename over
// the old one, fsync of the folder. On any failure the old file stays as it
// was. When the folder takes no new file but the file itself may be written,
// the file is written in place instead. False, with nothing written, when the
// target is not a regular file or may not be written.
// The folder's fsync is left out when it is `synced_later`: a folder whose
// changes last in order, that the caller fsyncs after a later change.
[[nodiscard]] bool replace_file(Disk& disk, const std::string& host_path, std::string_view bytes,
                                const std::string& synced_later = {});

// Appends `bytes` in one write on an append-only descriptor, then fsync; at
// the final target of the links, which is created when missing.
[[nodiscard]] bool append_file(Disk& disk, const std::string& host_path, std::string_view bytes);

// Leaves the file empty, at the final target of its links (the links stay),
// keeping its mode; creates it empty when missing.
[[nodiscard]] bool empty_file(Disk& disk, const std::string& host_path);

// Rewrites the file where it stands, at the final target of its links: the
// new bytes over the old ones, cut to their length, fsync; created when
// missing. Only for a file whose old bytes a journal holds: a write cut
// short leaves a mix of the two.
[[nodiscard]] bool rewrite_file(Disk& disk, const std::string& host_path, std::string_view bytes);

}  // namespace store
