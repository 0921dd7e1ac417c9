// The load `fileop` from arbitrary main and item files on a drive directory,
// then the save `dump` and the load again. The input is the main file's bytes,
// then (if present) the line "--- items.txt ---" and the item file's bytes;
// without that line there is no item file.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/reference_reader.h"
#include "fuzz/memory_drive.h"
#include "store/ledger_files.h"
#include "store/paths.h"
#include "support/unjournaled_save.h"

namespace {

constexpr std::string_view item_marker = "\n--- items.txt ---\n";

void fill_with_marks(store::Prices& prices) {
  for (std::size_t i = 0; i < prices.size(); ++i) prices[i] = -1000.5 - static_cast<double>(i);
}

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::make_memory_drive();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const store::Drive& drive = fuzz::memory_drive;
  std::string_view rest = fuzz::as_text(data, size);
  bool has_item_file = false;
  const std::string_view main_bytes = fuzz::split_at(rest, item_marker, has_item_file);
  const std::string_view item_bytes = rest;

  // Letter case of the file names does not matter; an odd-sized main file
  // goes under the upper-case name.
  for (const char* name : {"main.txt", "MAIN.TXT", "items.txt"}) fuzz::remove_file(fuzz::data_file(name));
  fuzz::write_file(fuzz::data_file(main_bytes.size() % 2 ? "MAIN.TXT" : "main.txt"), main_bytes);
  if (has_item_file) fuzz::write_file(fuzz::data_file("items.txt"), item_bytes);

  store::Prices prices;
  fill_with_marks(prices);
  store::Item items = "before the load";
  const store::LoadReport loaded = store::fileop(prices, items, drive);

  // Slots the main file supplies hold its numbers; the rest keep their values.
  fuzz::ReferenceReader reference(main_bytes);
  store::Prices marks;
  fill_with_marks(marks);
  for (std::size_t i = 0; i < prices.size(); ++i) {
    double want = marks[i];
    const fuzz::Outcome outcome = reference.read_number(want);
    if (outcome == fuzz::Outcome::out_of_range) break;  // left open from here on
    FUZZ_CHECK(same(prices[i], want), "slot %zu: loaded %s, expected %s", i, fuzz::exact(prices[i]).c_str(),
               fuzz::exact(want).c_str());
  }
  fuzz::ReferenceReader item_reference(item_bytes);
  std::string name;
  if (has_item_file) (void)item_reference.read_token(name);
  FUZZ_CHECK(items == name.substr(0, store::item_limit), "item name of %zu bytes, expected %zu", items.size(),
             std::min(name.size(), store::item_limit));

  // The save writes the whole table as number text and the name as it is.
  FUZZ_CHECK(testing_support::unjournaled_dump(prices, items, drive, loaded), "the save failed");
  const std::string main_text = fuzz::read_file(store::resolve(drive, store::path::main_file));
  FUZZ_CHECK(main_text == store::main_file_text(prices), "the main file is not the table's text");
  FUZZ_CHECK(fuzz::read_file(store::resolve(drive, store::path::item_file)) == items, "the item file is not the name");

  // The next load gets every slot back as the value of its text.
  store::Prices again;
  fill_with_marks(again);
  store::Item again_items;
  store::fileop(again, again_items, drive);
  fuzz::ReferenceReader saved(main_text);
  for (std::size_t i = 0; i < again.size(); ++i) {
    double want = 0;
    FUZZ_CHECK(saved.read_number(want) == fuzz::Outcome::ok, "slot %zu of the saved file does not read", i);
    FUZZ_CHECK(same(again[i], want), "slot %zu: %s saved, %s loaded", i, fuzz::exact(prices[i]).c_str(),
               fuzz::exact(again[i]).c_str());
  }
  FUZZ_CHECK(again_items == items, "the item name changed through a save");
  return 0;
}
