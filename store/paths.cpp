/*
 * Joins folder, item name and extension into a log path: a/b ends in a_b.txt.
 */
#include "store/paths.h"

namespace store {

std::string item_log_path(const Item& items) {
  std::string name = items;
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  std::string p(path::item_log_dir);
  p += name;
  p += path::item_log_extension;
  return p;
}

}  // namespace store
