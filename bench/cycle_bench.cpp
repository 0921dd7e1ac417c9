// One whole pass of the main cycle on the headless console: load, draw, key.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "console/console.h"
#include "console/headless_console.h"
#include "cycle/menu.h"
#include "cycle/typed_input.h"
#include "store/ledger_files.h"

namespace {

void BM_MainMenuPass(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
  const std::string root = ::mkdtemp(pattern.data());
  store::Drive drive{root};
  store::make_directories(drive);
  store::Prices prices{};
  prices[store::slot::buyprice] = 2.5;
  prices[store::slot::sellprice] = 3;
  prices[store::slot::balance] = -13;
  (void)store::dump(prices, "Wood", drive);

  console::HeadlessBackend keys;
  console::Console con(keys);
  cycle::TypedSource typed_source(con);
  store::TokenReader typed(&typed_source, store::TokenReader::Mode::typed);
  cycle::Session session{con, drive, typed};
  store::Item items;
  cycle::startup(prices, session);
  for (auto _ : state) {
    keys.keys("5");  // a key outside the table: start-up again, then the next pass
    cycle::menu(prices, items, session);
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_MainMenuPass);

}  // namespace
