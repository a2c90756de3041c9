// The voices' lane kernels alone, one thread, on made-up notes: sampled
// notes (filtered or not) into their rows, rows added into a stereo buffer
// with a send, saw chords into their rows and then into a stem, and a
// sine-bass note. Counter: ns per note frame, so that a change in one
// kernel shows without the rest of a beat around it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <random>
#include <vector>

#include "lanes/lane_kernels.h"
#include "lanes/sample_lanes.h"
#include "voices/run_parts.h"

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
// filter: 0 none, 1 all, 2 every other note.
SampleNotes make_sample_notes(int filter) {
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
                                       0.05f + 0.01f * static_cast<float>(k),
                                       filter == 1 || (filter == 2 && k % 2 == 0)});
  }
  return s;
}

// Argument: 0 no note filtered, 1 all, 2 every other one (lanes of both
// kinds side by side).
void BM_SampleLanes(benchmark::State& state) {
  SampleNotes s = make_sample_notes(static_cast<int>(state.range(0)));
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

// Saw notes as a beat's chords have them: half a second each, planned over
// the whole note, with one table for all (a chord's notes share their
// cutoff and envelope) or each its own.
struct SawNotes {
  StemBuffers buffers;
  std::vector<SupersawEvent> events;
  std::vector<std::vector<float>> tables;
  std::vector<detail::SawRunPart> parts;
  std::vector<float> rows;
  std::vector<float> idle;
};

SawNotes make_saw_notes(std::size_t count, bool one_table) {
  constexpr float kRate = 48000.0f;
  SawNotes s;
  s.buffers.loop_frames = 2 * kSteps;
  s.buffers.sample_rate = kRate;
  for (auto& stem : s.buffers.stems) stem.assign(4 * kSteps, 0.0f);
  s.buffers.send.assign(4 * kSteps, 0.0f);
  for (std::size_t k = 0; k < count; ++k) {
    const float fk = static_cast<float>(k);
    const float cutoff = one_table ? 900.0f : 600.0f + 150.0f * fk;
    const SawNote note{static_cast<float>(kSteps) / kRate, 0.3f, cutoff, 0.5f, 0.3f, 0.2f};
    s.events.push_back(SupersawEvent{kMusicStem, 0, 50.0f + 3.0f * static_cast<float>(k % 8) + fk / 16.0f, note,
                                     {0.1f, 0.3f, 0.5f + 0.01f * fk, 0.7f, 0.9f}});
    s.tables.push_back(detail::saw_coeff_table(note.cutoff, note.env_amount, kRate, kSteps));
  }
  s.parts.resize(count);
  s.rows.resize(2 * kSteps * count);
  s.idle.resize(2 * kSteps);
  for (std::size_t k = 0; k < count; ++k) {
    detail::plan_saw_part(s.buffers, s.events[k], detail::whole_loop(s.buffers),
                          s.tables[one_table ? 0 : k].data(),
                          nullptr, s.parts[k]);
    s.parts[k].row = s.rows.data() + 2 * kSteps * k;
  }
  return s;
}

// A chord of saw notes voiced into their rows, each pass from the notes'
// first frames. Arguments: how many notes; 1 for one table, 0 for one each.
// Counter: ns per note frame.
void BM_SawLanes(benchmark::State& state) {
  SawNotes s = make_saw_notes(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  if (!detail::fits_lanes(s.parts[0])) {
    state.SkipWithError("no saw lanes in this build");
    return;
  }
  std::vector<detail::SawRunPart*> parts;
  for (detail::SawRunPart& p : s.parts) parts.push_back(&p);
  const std::vector<detail::SawRunPart> planned = s.parts;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t k = 0; k < parts.size(); ++k) s.parts[k].st = planned[k].st;
    state.ResumeTiming();
    detail::voice_saws_in_lanes(parts, s.idle.data());
    benchmark::DoNotOptimize(s.rows.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(detail::lane_kernels().lanes) + " lanes");
  state.counters["ns_per_frame"] = benchmark::Counter(
      static_cast<double>(kSteps * parts.size()) * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A voiced saw note's row added into its stem and the send bus: its attack,
// body and end fade. Counter: ns per note frame.
void BM_WriteSawRow(benchmark::State& state) {
  SawNotes s = make_saw_notes(1, true);
  std::vector<detail::SawRunPart*> parts{&s.parts[0]};
  detail::voice_saws_in_lanes(parts, s.idle.data());
  for (auto _ : state) {
    detail::write_saw_part(s.buffers, s.events[0], s.parts[0], true);
    benchmark::DoNotOptimize(s.buffers.stems[kMusicStem].data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_frame"] = benchmark::Counter(
      static_cast<double>(kSteps) * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One sine-bass note of a second as a beat plays it, written into the Bass
// stem: its phase, envelope, exp, sin and saturation. Counter: ns per frame.
void BM_SineBassNote(benchmark::State& state) {
  constexpr float kRate = 48000.0f;
  constexpr std::uint64_t kFrames = 48000;
  StemBuffers b;
  b.loop_frames = kFrames;
  b.sample_rate = kRate;
  for (auto& stem : b.stems) stem.assign(2 * kFrames, 0.0f);
  b.send.assign(2 * kFrames, 0.0f);
  const SineBassEvent event{0, 33.0f, {1.0f, 0.8f, 1.3f}};
  const std::vector<float> sweep = detail::sine_sweep_table(kRate, kFrames);
  for (auto _ : state) {
    detail::render_sine_bass_event(b, event, detail::whole_loop(b), sweep.data());
    benchmark::DoNotOptimize(b.stems[kBassStem].data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_frame"] = benchmark::Counter(
      static_cast<double>(kFrames) * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_SawLanes)
    ->ArgsProduct({{1, 3, 4, 6, 8, 12}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteSawRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SineBassNote)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleLanes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddSampleRow)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvoku
