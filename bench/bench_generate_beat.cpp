// Whole-beat renders: every style at 48000 and 44100 Hz with its own tempo,
// on one thread and on all cores. Uses the embedded sample set when the
// library carries one, else the synthetic bank of the tests.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>

#include "tarvoku/generate_beat.h"
#include "tarvoku/sample_bank.h"
#include "tarvoku/style_profiles.h"

#if __has_include("test_bank.h")
#include "test_bank.h"
#define TARVOKU_BENCH_HAS_SYNTHETIC_BANK 1
#endif

namespace tarvoku {
namespace {

const SampleBank& bench_bank() {
  static const SampleBank bank = [] {
    SampleBank embedded = load_sample_bank();
    if (!embedded.entries.empty()) {
      std::fprintf(stderr, "bench: embedded sample set (%zu entries)\n", embedded.entries.size());
      return embedded;
    }
#ifdef TARVOKU_BENCH_HAS_SYNTHETIC_BANK
    std::fprintf(stderr, "bench: no embedded sample set, using the synthetic bank\n");
    return test::make_synthetic_bank();
#else
    std::fprintf(stderr, "bench: no embedded sample set and no synthetic bank: silent notes\n");
    return embedded;
#endif
  }();
  return bank;
}

// Arguments: style index, sample rate, threads (0: all usable cores), and
// whether renders reuse a workspace (as the plug-in's worker does, and with
// the stems of the beat before, as a caller that drops them may).
void BM_GenerateBeat(benchmark::State& state) {
  const auto style = static_cast<std::uint64_t>(state.range(0));
  const auto sample_rate = static_cast<float>(state.range(1));
  RenderOptions options;
  options.threads = static_cast<unsigned>(state.range(2));
  static RenderWorkspace workspace;  // kept across runs: only the very first is cold
  const bool warm = state.range(3) != 0;
  if (warm) options.workspace = &workspace;
  const SampleBank& bank = bench_bank();
  std::uint64_t frames = 0;
  for (auto _ : state) {
    GeneratedBeat beat = generate_beat(bank, {style, 1, std::nullopt, sample_rate}, options);
    frames = beat.loop_frames;
    benchmark::DoNotOptimize(beat.stems[0].data());
    if (warm) recycle_stems(workspace, std::move(beat.stems));
  }
  state.SetLabel(std::string(kStyleProfiles[style].style_key) + " " +
                 (options.threads == 0 ? std::string("all") : std::to_string(options.threads) + "t") +
                 (warm ? " warm" : " fresh"));
  state.counters["loop_frames"] = static_cast<double>(frames);
}

void generate_beat_args(benchmark::internal::Benchmark* b) {
  for (const int rate : {48000, 44100}) {
    for (int style = 0; style < static_cast<int>(kStyleCount); ++style) {
      for (const int threads : {1, 0}) {
        for (const int warm : {0, 1}) b->Args({style, rate, threads, warm});
      }
    }
  }
}

// The speed-up curve at 48 kHz, in warm memory.
void speedup_args(benchmark::internal::Benchmark* b) {
  for (int style = 0; style < static_cast<int>(kStyleCount); ++style) {
    for (const int threads : {2, 4, 8}) b->Args({style, 48000, threads, 1});
  }
}

BENCHMARK(BM_GenerateBeat)->Apply(generate_beat_args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GenerateBeat)
    ->Name("BM_GenerateBeatCurve")
    ->Apply(speedup_args)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tarvoku
