// Number text and number reading, per call; one save with its fsyncs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "store/ledger_files.h"
#include "support/unjournaled_save.h"
#include "store/number_text.h"
#include "store/tokens.h"

namespace {

const double values[] = {0, 2.5, -13, 1.0 / 3, 16777215, 16777216, 123456789, 0.00001, -12345678.123456, 1e100};

void BM_FormatNumber(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    auto text = store::format_number(values[i++ % std::size(values)]);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FormatNumber);

// The same bytes again and again, as a main file would give them.
class Repeat : public store::Source {
 public:
  explicit Repeat(std::string text) : text_(std::move(text)) {}
  std::size_t fill(char* buf, std::size_t cap) override {
    const std::size_t n = std::min(cap, text_.size());
    std::memcpy(buf, text_.data(), n);
    return n;
  }

 private:
  std::string text_;
};

void BM_ReadNumber(benchmark::State& state) {
  std::string text;
  for (double v : values) {
    text += store::format_number(v).view();
    text += "\r\n";
  }
  while (text.size() < 4096) text += text;
  Repeat source(text);
  store::TokenReader reader(&source);
  double v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.read_number(v));
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ReadNumber);

// The save after a trade: the main file and the item file, each written to a
// temporary file, fsynced, renamed over the old one, and the folder fsynced.
// On the disk that holds $TMPDIR (or /tmp).
void BM_Save(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
  const std::string root = ::mkdtemp(pattern.data());
  const store::Drive drive{root};
  store::make_directories(drive);
  store::Prices prices{};
  prices[store::slot::buyprice] = 2.5;
  prices[store::slot::sellprice] = 3;
  double balance = -13;
  for (auto _ : state) {
    prices[store::slot::balance] = balance -= 7.5;
    benchmark::DoNotOptimize(testing_support::unjournaled_dump(prices, "Wood", drive));
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_Save)->Unit(benchmark::kMicrosecond);

}  // namespace
