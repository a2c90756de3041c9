// Decoding speed of the sample codec on the embedded set itself, the stream
// every process decodes once; its size and bit rate are reported with it.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "tarvoku/embedded_assets.h"
#include "tarvoku/sample_codec.h"

namespace {

void BM_DecodeEmbeddedSamples(benchmark::State& state) {
  const auto stream = tarvoku::embedded_sample_data();
  std::size_t samples = 0;
  for (auto _ : state) {
    auto out = tarvoku::decode_samples(stream);
    if (!out) {
      state.SkipWithError("the embedded set does not decode");
      return;
    }
    samples = out->size();
    benchmark::DoNotOptimize(out->data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
  state.counters["samples"] = static_cast<double>(samples);
  state.counters["packed_bytes"] = static_cast<double>(stream.size());
  state.counters["bits_per_sample"] = static_cast<double>(stream.size() * 8) / static_cast<double>(samples);
}
BENCHMARK(BM_DecodeEmbeddedSamples)->Unit(benchmark::kMillisecond);

}  // namespace
