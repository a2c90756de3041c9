// Decoding speed of the sample codec on the embedded set itself, the stream
// every process decodes once; its size and bit rate are reported with it.
// In one pass, and between the seek table's points on 1..all threads.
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

// Argument: threads (0: one per core).
void BM_DecodeEmbeddedSamplesBySeekPoints(benchmark::State& state) {
  const auto stream = tarvoku::embedded_sample_data();
  const auto table = tarvoku::parse_seek_table(tarvoku::embedded_seek_table());
  if (!table) {
    state.SkipWithError("the build embeds no seek table");
    return;
  }
  for (auto _ : state) {
    auto out = tarvoku::decode_samples(stream, *table, static_cast<unsigned>(state.range(0)));
    benchmark::DoNotOptimize(out->data());
    benchmark::ClobberMemory();
  }
  state.counters["seek_points"] = static_cast<double>(table->points.size());
}
BENCHMARK(BM_DecodeEmbeddedSamplesBySeekPoints)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
