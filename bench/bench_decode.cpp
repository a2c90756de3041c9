// Decoding speed of the sample codec on a stream the size of the embedded
// set (3.8 M samples), made of decaying tones and noise bursts packed at a
// bit rate near the real recordings' (~9.5 bits per sample).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "tarvoku/sample_codec.h"
#include "tarvoku/sample_packer.h"

namespace {

constexpr std::size_t kSamples = 3818539;

std::vector<std::uint8_t> realistic_stream() {
  std::vector<std::int32_t> x;
  x.reserve(kSamples);
  std::uint32_t noise = 0x2545F491u;
  int region = 0;
  while (x.size() < kSamples) {
    const std::size_t length = std::min<std::size_t>(20000 + (region * 7919) % 60000, kSamples - x.size());
    const double freq = 55.0 * std::exp2((region * 5) % 48 / 12.0);
    const bool tonal = region % 5 != 4;
    for (std::size_t i = 0; i < length; ++i) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const double white = static_cast<double>(static_cast<std::int32_t>(noise)) / 2147483648.0;
      const double env = std::exp(-4.0 * static_cast<double>(i) / static_cast<double>(length));
      const double phase = 2.0 * std::numbers::pi * freq * static_cast<double>(i) / 32000.0;
      const double tone = std::sin(phase) + 0.5 * std::sin(2.0 * phase) + 0.25 * std::sin(3.0 * phase);
      const double v = tonal ? 0.55 * tone + 0.02 * white : 0.9 * white;
      x.push_back(static_cast<std::int32_t>(std::lround(29491.0 * env * std::clamp(v, -1.0, 1.0))));
    }
    x.back() = 0;
    ++region;
  }
  return tarvoku::pack_samples(x);
}

void BM_DecodeSamples(benchmark::State& state) {
  const std::vector<std::uint8_t> stream = realistic_stream();
  for (auto _ : state) {
    auto out = tarvoku::decode_samples(stream);
    benchmark::DoNotOptimize(out->data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSamples));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
  state.counters["bits_per_sample"] =
      static_cast<double>(stream.size() * 8) / static_cast<double>(kSamples);
}
BENCHMARK(BM_DecodeSamples)->Unit(benchmark::kMillisecond);

}  // namespace
