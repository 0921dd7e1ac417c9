// An item name given on the command line, as the ledger stores it.
#pragma once

#include <string_view>

#include "store/ledger.h"

namespace commands {

// An argument typed in UTF-8 becomes the code page 437 bytes that show it; an
// argument that is not UTF-8, or has a character the code page lacks, is
// taken byte for byte.
store::Item item_from_argument(std::string_view arg);

}  // namespace commands
