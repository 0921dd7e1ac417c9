// Every file and folder under a directory with its bytes, by its path inside
// it, so the trees of two drives compare whole.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "store/before_action_disk.h"
#include "store/journal.h"
#include "store/paths.h"
#include "support/temp_dir.h"

namespace testing_support {

// Path inside `root` -> bytes ("/" for a folder).
using Tree = std::map<std::string, std::string>;

// Whether the file `name` holding `bytes` is the idle journal, kept for the
// next action and standing for none: no state of the ledger.
inline bool idle_journal_file(std::string_view name, std::string_view bytes) {
  return name == store::file_name(store::path::journal_file) && store::idle_journal(bytes);
}

// The idle journal is left out.
inline Tree tree(const std::string& root) {
  namespace fs = std::filesystem;
  Tree t;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory()) {
      t[fs::relative(e.path(), root).string()] = "/";
      continue;
    }
    std::string bytes = read_file(e.path().string());
    if (idle_journal_file(e.path().filename().string(), bytes)) continue;
    t[fs::relative(e.path(), root).string()] = std::move(bytes);
  }
  return t;
}

// Whether a whole journal stands on the drive at `root`: an action under way
// in a program, or one cut short that the next start undoes.
inline bool journal_stands(const std::string& root) {
  return store::BeforeActionDisk(store::Drive{root}).unfinished();
}

// Where `a` first differs from `b`, for a failure message.
inline std::string difference(const Tree& a, const Tree& b) {
  for (const auto& [path, bytes] : a) {
    auto it = b.find(path);
    if (it == b.end()) return path + " is there";
    if (it->second != bytes)
      return path + " holds " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(it->second.size());
  }
  for (const auto& [path, bytes] : b)
    if (a.count(path) == 0) return path + " is missing";
  return "nothing";
}

// "before", "after", or what is wrong.
inline std::string which(const Tree& t, const Tree& before, const Tree& after) {
  if (t == before) return "before";
  if (t == after) return "after";
  return "neither: against before " + difference(t, before) + "; against after " + difference(t, after);
}

// How many cut actions left the files as before, as after, or neither.
struct Tally {
  int before = 0, after = 0, broken = 0;
  // Counts `state` (what which() said); false when the files are broken.
  bool count(const std::string& state) {
    if (state == "before") return ++before, true;
    if (state == "after") return ++after, true;
    ++broken;
    return false;
  }
};

}  // namespace testing_support
