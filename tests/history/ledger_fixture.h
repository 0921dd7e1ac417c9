// A headless run with a history file, a full-history file and a value table
// written by hand, for the history view, the pager, the copy and the resets.
#pragma once

#include <string>

#include "store/history_entry.h"
#include "store/ledger_files.h"
#include "support/headless_session.h"
#include "support/temp_dir.h"
#include "trade/trade_script.h"

namespace history_testing {

using testing_support::Colours;
using testing_support::colours;
using testing_support::HeadlessRun;
using testing_support::main_lines;
using testing_support::read_file;
using testing_support::row;
using testing_support::write_file;

// The n-th of a run of distinct entries (from 1).
inline std::string entry(int n) {
  return store::history_entry("Bought.", n, "Wood", 2.5, 2.5 * n, -2.5 * n);
}

// Entries first to last, as the history file holds them.
inline std::string history_text(int last, int first = 1) {
  std::string text;
  for (int n = first; n <= last; ++n) text += entry(n) + "\r\n";
  return text;
}

// Records as the full-history file holds them.
inline std::string full_history_text(int last, int first = 1) {
  std::string text;
  for (int n = first; n <= last; ++n) store::add_full_history_record(text, entry(n));
  return text;
}

inline const std::string marker = "\r\n" + std::string(store::reset_marker);

inline void write_history(HeadlessRun& run, const std::string& text) {
  testing_support::write_file(run.files().history, text);
}
inline void write_full_history(HeadlessRun& run, const std::string& text) {
  testing_support::write_file(run.files().full_history, text);
}
inline std::string full_history(const HeadlessRun& run) {
  return testing_support::read_file(run.files().full_history);
}

// The history view's three prompt lines.
inline const char* const prompts[] = {
    "Press 3 to view 'C:\\vindar\\ostrel\\fullhist.txt'",
    "Press c to copy all of History to 'C:\\vindar\\ostrel\\fullhist.txt'",
    "Press x to return to the Menu",
};

}  // namespace history_testing
