// The load `fileop` and the save `dump` of the main file and the item file,
// the full history's records laid out for an append, and the data folders.
#pragma once

#include <string>
#include <string_view>

#include "store/file_system.h"
#include "store/ledger.h"

namespace store {

// The load: every slot the main file supplies, in order, and the item name
// (its first `item_limit` bytes). Slots it cannot supply keep their values; a
// read error keeps the whole table (or the name) as it was, and the file is
// in the report, so that the next action does not replace it.
LoadReport fileop(Prices& prices, Item& items, const Drive& drive);

class Action;
// The save as the last change of an action (store/journal.h): the main file
// and the item file, declared with saves() before the action begins.
void saves(Action& action);
bool dump(Action& action, const Prices& prices, const Item& items);

// The main file's bytes for `prices`: 250 lines of number text, CR LF each.
std::string main_file_text(const Prices& prices);


// Lays out `record` at the end of `bytes` as the full-history file holds it
// (a line break, then the record), so that several go out in one append.
void add_full_history_record(std::string& bytes, std::string_view record);

// Creates the data directories, and the item log directory.
void make_directories(const Drive& drive);

}  // namespace store
