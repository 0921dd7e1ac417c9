#include "store/history_file.h"

#include <string_view>

#include "store/paths.h"
#include "store/raw_writers.h"

namespace store {

bool empty_history(const Drive& drive, bool in_place, bool& remade) {
  remade = false;
  const std::string file = resolve(drive, path::history_file);
  // A history that is another data file under another name (a link) is not
  // emptied with it: the link makes way for an empty history of its own.
  for (std::string_view other : {path::full_history_file, path::main_file, path::item_file}) {
    if (same_file(*drive.disk, file, resolve(drive, other))) {
      (void)remove_file(*drive.disk, file);
      remade = true;
      return create_empty(*drive.disk, file);
    }
  }
  // Emptied where it stands, like every other write: a link stays a link.
  return in_place ? rewrite_file(*drive.disk, file, {}) : empty_file(*drive.disk, file);
}

}  // namespace store
