// Where the ledger's files stand on drive C:, as the system writes paths
// ("/" and "\\" both separate names; letter case does not matter).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "store/ledger.h"

namespace store {

namespace path {
constexpr std::string_view vindar_dir = "c:/vindar/";
constexpr std::string_view data_dir = "c:/vindar/ostrel";
constexpr std::string_view specifics_dir = "c:/vindar/ostrel/specifics";
constexpr std::string_view main_file = "C:\\vindar\\ostrel\\main.txt";
constexpr std::string_view item_file = "C:\\vindar\\ostrel\\items.txt";
constexpr std::string_view history_file = "C:\\vindar\\ostrel\\history.txt";
constexpr std::string_view full_history_file = "C:\\vindar\\ostrel\\fullhist.txt";
constexpr std::string_view journal_file = "C:\\vindar\\ostrel\\.quorvane-journal";
constexpr std::string_view item_log_root = "c:/ostrel";
constexpr std::string_view item_log_dir = "C:\\ostrel\\specifics\\";
// An item log is the item's name and this.
constexpr std::string_view item_log_extension = ".txt";
// The item log folder as the main menu's tip names it: in capitals, and short
// of its last letter. Only shown, never opened.
constexpr std::string_view item_log_tip = "C:\\OSTREL\\SPECIFIC";
}  // namespace path

// The last name of a path, after its last "/" or "\".
constexpr std::string_view file_name(std::string_view where) {
  const std::size_t slash = where.find_last_of("/\\");
  return slash == std::string_view::npos ? where : where.substr(slash + 1);
}

// The item log of `items`. A "/" or "\" in the name becomes "_" in the file
// name, so no name reaches outside the item log directory.
std::string item_log_path(const Item& items);

}  // namespace store
