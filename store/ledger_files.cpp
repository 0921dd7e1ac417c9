#include "store/ledger_files.h"

#include "store/journal.h"
#include "store/number_text.h"
#include "store/paths.h"

namespace store {

namespace {

// What the load learnt of a file: a file that is there but could not be read
// is one that no save may replace until a load reads it.
void note_reading(LoadReport& report, const FileReader& file) {
  if (file.source().unreadable()) report.unread.insert(file.host_path());
}

}  // namespace

LoadReport fileop(Prices& prices, Item& items, const Drive& drive) {
  // A read that fails (an I/O error, not the end of the file) is a load that
  // could not read the file: the table stays as it was.
  LoadReport report;
  const Prices before = prices;
  FileReader main_file(drive, path::main_file);
  for (double& value : prices)
    if (!main_file.tokens().read_number(value)) break;
  if (main_file.source().read_failed()) prices = before;
  note_reading(report, main_file);
  const Item name_before = items;
  FileReader item_file(drive, path::item_file);
  (void)item_file.tokens().read_token(items, item_limit);  // a failed read leaves it empty
  if (item_file.source().read_failed()) items = name_before;
  note_reading(report, item_file);
  return report;
}

std::string main_file_text(const Prices& prices) {
  std::string text;
  text.reserve(prices.size() * 8);
  for (double value : prices) {
    text += format_number(value).view();
    text += "\r\n";
  }
  return text;
}

void saves(Action& action) {
  action.replaces(Role::main);
  action.replaces(Role::items);
}

bool dump(Action& action, const Prices& prices, const Item& items) {
  const bool table = action.replace(Role::main, main_file_text(prices));
  const bool name = action.replace(Role::items, items);
  return table && name;
}

void add_full_history_record(std::string& bytes, std::string_view record) {
  bytes += "\r\n";
  bytes += record;
}

void make_directories(const Drive& drive) {
  for (std::string_view dir : {path::vindar_dir, path::data_dir, path::specifics_dir})
    (void)make_dir(*drive.disk, resolve(drive, dir));
  // The item logs go here; without it every log would be dropped in silence.
  (void)make_dir(*drive.disk, resolve(drive, path::item_log_root));
  (void)make_dir(*drive.disk, resolve(drive, path::item_log_dir));
}

}  // namespace store
