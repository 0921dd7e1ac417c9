// What every operation works with besides the value table and the item name:
// the console, drive C: and standard input.
#pragma once

#include "console/console.h"
#include "store/file_system.h"
#include "store/tokens.h"

namespace cycle {

struct Session {
  console::Console& con;
  const store::Drive& drive;
  store::TokenReader& typed;  // standard input, one stream for the whole run
};

}  // namespace cycle
