// Building the bank from the embedded set: decoding all recordings and
// parsing the manifest, as the first render of a process does.
#include <benchmark/benchmark.h>

#include "tarvoku/embedded_assets.h"
#include "tarvoku/sample_bank.h"

namespace {

void BM_LoadEmbeddedSampleBank(benchmark::State& state) {
  for (auto _ : state) {
    tarvoku::SampleBank bank = tarvoku::load_sample_bank();
    benchmark::DoNotOptimize(bank.samples.data());
    state.counters["samples"] = static_cast<double>(bank.samples.size());
  }
  state.counters["packed_bytes"] = static_cast<double>(tarvoku::embedded_sample_data().size());
}
BENCHMARK(BM_LoadEmbeddedSampleBank)->Unit(benchmark::kMillisecond);

}  // namespace
