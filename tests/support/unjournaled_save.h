// The save without a journal: the main file and the item file each replaced
// on its own, a file that `last_load` (the report of the load before it, none
// by default) names left as it is; and an
// append on its own. For tests that set a drive up and for the benchmark
// that measures what the journal costs: the program itself writes a ledger
// file only through an action (store/journal.h).
#pragma once

#include <string>
#include <string_view>

#include "store/ledger_files.h"
#include "store/paths.h"
#include "store/raw_writers.h"

namespace testing_support {

[[nodiscard]] inline bool unjournaled_dump(const store::Prices& prices, const store::Item& items,
                                           const store::Drive& drive,
                                           const store::LoadReport& last_load = {}) {
  auto put = [&drive, &last_load](std::string_view path, std::string_view bytes) {
    const std::string host = store::resolve(drive, path);
    return last_load.unread.count(host) == 0 && store::replace_file(*drive.disk, host, bytes);
  };
  const bool table = put(store::path::main_file, store::main_file_text(prices));
  const bool name = put(store::path::item_file, items);
  return table && name;
}

[[nodiscard]] inline bool unjournaled_append(const store::Drive& drive, const std::string& host,
                                             std::string_view bytes) {
  return store::append_file(*drive.disk, host, bytes);
}

}  // namespace testing_support
