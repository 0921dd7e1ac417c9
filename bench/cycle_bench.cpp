// Whole passes of the main cycle on the headless console: load, draw, key.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "console/console.h"
#include "console/headless_console.h"
#include "cycle/menu.h"
#include "cycle/typed_input.h"
#include "store/ledger_files.h"
#include "support/unjournaled_save.h"

namespace {

// A ledger on a temporary drive C: and the program's session over it, at the
// point where the main cycle begins.
class Ledger {
 public:
  Ledger() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    drive_.root = root_;
    store::make_directories(drive_);
    prices_[store::slot::buyprice] = 2.5;
    prices_[store::slot::sellprice] = 3;
    prices_[store::slot::balance] = -13;
    (void)testing_support::unjournaled_dump(prices_, "Wood", drive_);
    cycle::startup(prices_, session_);
  }
  ~Ledger() { std::filesystem::remove_all(root_); }

  // One pass of the main cycle with `keys` waiting.
  void pass(std::string_view keys) {
    keys_.keys(keys);
    cycle::menu(prices_, items_, session_);
  }

 private:
  std::string root_;
  store::Drive drive_;
  store::Prices prices_{};
  store::Item items_;
  console::HeadlessBackend keys_;
  console::Console con_{keys_};
  cycle::TypedSource typed_source_{con_};
  store::TokenReader typed_{&typed_source_, store::TokenReader::Mode::typed};
  session::Session session_{con_, drive_, typed_};
};

// A key outside the main menu's table: start-up again, then the next pass.
void BM_MainMenuPass(benchmark::State& state) {
  Ledger ledger;
  for (auto _ : state) ledger.pass("5");
}
BENCHMARK(BM_MainMenuPass);

// The pass the terminal benchmarks send in bursts: the buy screen and back.
void BM_BuyScreenPass(benchmark::State& state) {
  Ledger ledger;
  for (auto _ : state) ledger.pass("1x");
}
BENCHMARK(BM_BuyScreenPass);

}  // namespace
