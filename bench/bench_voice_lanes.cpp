// The voices' lane kernels alone, one thread, on made-up notes: sampled
// notes (filtered or not) into their rows, and rows added into a stereo
// buffer with a send. Counter: ns per note frame, so that a change in one
// kernel shows without the rest of a beat around it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "lanes/lane_kernels.h"
#include "lanes/sample_lanes.h"

namespace tarvoku {
namespace {

constexpr std::size_t kNotes = 64;
constexpr std::uint64_t kSteps = 24000;

struct SampleNotes {
  std::vector<float> region;
  std::vector<float> rows;
  std::vector<float> idle;
  std::vector<detail::LaneNote> notes;
};

// kNotes notes of unequal length over one noisy region, read at steps
// around 1 (pitched up and down), as a beat's drums and chords are.
SampleNotes make_sample_notes(bool filtered) {
  SampleNotes s;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  s.region.resize(4 * kSteps);
  for (float& x : s.region) x = noise(rng);
  s.rows.resize(kNotes * kSteps);
  s.idle.resize(kSteps);
  for (std::size_t k = 0; k < kNotes; ++k) {
    const std::uint64_t steps = kSteps / 2 + (k * 3571) % (kSteps / 2);
    const double step = 0.6 + 0.02 * static_cast<double>(k);
    s.notes.push_back(detail::LaneNote{s.region.data(), static_cast<std::int32_t>(s.region.size() - 1),
                                       s.rows.data() + k * kSteps, steps, 0.0, step, 0.0f, 0.0f,
                                       0.05f + 0.01f * static_cast<float>(k), filtered});
  }
  return s;
}

// Argument: 1 filtered notes, 0 not.
void BM_SampleLanes(benchmark::State& state) {
  SampleNotes s = make_sample_notes(state.range(0) != 0);
  double frames = 0.0;
  for (const detail::LaneNote& n : s.notes) frames += static_cast<double>(n.steps);
  const detail::LaneKernels& kernels = detail::lane_kernels();
  if (kernels.voice_sample_notes == nullptr) {
    state.SkipWithError("no sample lanes in this build");
    return;
  }
  for (auto _ : state) {
    kernels.voice_sample_notes(s.notes.data(), s.notes.size(), s.idle.data());
    benchmark::DoNotOptimize(s.rows.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(kernels.lanes) + " lanes");
  state.counters["ns_per_frame"] = benchmark::Counter(
      frames * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A voiced row added into a stereo buffer and the send bus.
void BM_AddSampleRow(benchmark::State& state) {
  std::vector<float> row(kSteps, 0.25f);
  std::vector<float> out(2 * kSteps, 0.0f);
  std::vector<float> send(2 * kSteps, 0.0f);
  const detail::LaneKernels& kernels = detail::lane_kernels();
  for (auto _ : state) {
    kernels.add_sample_row(row.data(), kSteps, 0.7f, 0.6f, 0.3f, out.data(), send.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_frame"] = benchmark::Counter(
      static_cast<double>(kSteps) * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_SampleLanes)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddSampleRow)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvoku
