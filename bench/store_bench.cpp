// Number text and number reading, per call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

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

}  // namespace
