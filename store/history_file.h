// Emptying the history file, as both resets and the journal's undoing do.
#pragma once

#include "store/file_system.h"

namespace store {

// Leaves the history file empty (created when missing), at the target of its
// links; false when it could not. Emptied `in_place` (under a journal that
// holds its old bytes) or through a replacement; `remade` tells whether its
// name was removed and made again (a history that was another data file).
bool empty_history(const Drive& drive, bool in_place, bool& remade);

}  // namespace store
