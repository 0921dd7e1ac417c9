// Emptying the history file, as both resets and the journal's undoing do.
#pragma once

#include "store/file_system.h"

namespace store {

// Leaves the history file empty (created when missing), at the target of its
// links; false when it could not.
bool empty_history(const Drive& drive);

}  // namespace store
