// Cost of the number text behind every STR and numeric field write, and of STRTRAN over
// the 512-byte blocks that the text finishing copies.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "value/number.h"
#include "value/text.h"

namespace korvane {
namespace {

// STR of a real with two decimals, written into a caller's buffer (size 13: width 10,
// the point and two decimals), over a spread of magnitudes.
void BM_NumberTextTwoDecimals(benchmark::State& state) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> dist(-100000.0, 100000.0);
  std::vector<Value> values;
  for (int value_idx = 0; value_idx < 1024; ++value_idx) {
    values.push_back(Value::Real(dist(rng), 10, 2));
  }
  char out[14];
  std::size_t next = 0;
  for (auto _ : state) {
    NumberText(values[next], 13, 2, out);
    benchmark::DoNotOptimize(out);
    next = (next + 1) & 1023;
  }
}
BENCHMARK(BM_NumberTextTwoDecimals);

// The same through STR(x), which builds the text.
void BM_StrTwoDecimals(benchmark::State& state) {
  const Value v = Value::Real(1234.5678, 10, 2);
  for (auto _ : state) benchmark::DoNotOptimize(STR(v));
}
BENCHMARK(BM_StrTwoDecimals);

// A 512-byte block of text lines: with LF line ends (every one replaced by CR LF), or
// without any occurrence of the search text.
std::string Block(bool with_matches) {
  std::string block;
  const std::string_view line = "MH  - Humans/epidemiology";
  while (block.size() < 512) {
    block += line;
    block += with_matches ? "\n" : "\r";
  }
  block.resize(512);
  return block;
}

void BM_StrtranBlock(benchmark::State& state) {
  const bool with_matches = state.range(0) != 0;
  const std::string block = Block(with_matches);
  for (auto _ : state) {
    std::string copy = block;  // the block a read gives; STRTRAN takes it over
    benchmark::DoNotOptimize(STRTRAN(std::move(copy), "\n", "\r\n"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 512);
}
BENCHMARK(BM_StrtranBlock)->Arg(1)->Arg(0)->ArgName("matches");

// The copy alone, to take out of the figures above.
void BM_CopyBlock(benchmark::State& state) {
  const std::string block = Block(true);
  for (auto _ : state) {
    std::string copy = block;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyBlock);

}  // namespace
}  // namespace korvane

BENCHMARK_MAIN();
