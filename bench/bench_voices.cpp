// The renderer's two heavy passes on a 60 s loop at 48000 Hz (96 BPM): the
// replay of a real beat's notes, and the mixdown of its stems; one thread and
// all cores; each stem's bus filter alone, and all in one task; the
// saturation of a filtered stem. Uses the embedded sample set when the library carries one, else
// the synthetic bank of the tests.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>

#include "tarvoku/generate_beat.h"
#include "mix/mixdown.h"
#include "mix/reverb.h"
#include "mix/bus_filter.h"
#include "mix/mix_steps.h"
#include "tarvoku/sample_bank.h"
#include "tarvoku/stem_buffers.h"
#include "tarvoku/style_profiles.h"
#include "tarvoku/voice_replay.h"
#include "lanes/lane_kernels.h"

#if __has_include("test_bank.h")
#include "test_bank.h"
#define TARVOKU_BENCH_HAS_SYNTHETIC_BANK 1
#endif

namespace tarvoku {
namespace {

constexpr float kRate = 48000.0f;
constexpr float kTempo = 96.0f;  // 24 bars = 60 s

const SampleBank& bench_bank() {
  static const SampleBank bank = [] {
    SampleBank embedded = load_sample_bank();
#ifdef TARVOKU_BENCH_HAS_SYNTHETIC_BANK
    if (embedded.entries.empty()) return test::make_synthetic_bank();
#endif
    return embedded;
  }();
  return bank;
}

// One beat of a style: its notes, and its stems just before the mixdown.
struct BeatLoad {
  std::vector<VoiceEvent> events;
  std::array<std::vector<float>, kStemCount> stems;
  std::vector<float> send;
  std::vector<std::uint64_t> kicks;
  std::uint64_t loop_frames = 0;
};

StemBuffers fresh_buffers(const BeatLoad& load) {
  return make_stem_buffers(bench_bank(), load.loop_frames, kRate);
}

const BeatLoad& beat_load(std::uint64_t style) {
  static std::map<std::uint64_t, BeatLoad> loads;
  auto found = loads.find(style);
  if (found != loads.end()) return found->second;
  RenderOptions options;
  options.keep_events = true;
  GeneratedBeat beat = generate_beat(bench_bank(), {style, 1, kTempo, kRate}, options);
  BeatLoad load;
  load.events = std::move(beat.events);
  load.loop_frames = beat.loop_frames;
  StemBuffers b = fresh_buffers(load);
  render_voice_events(b, load.events, 0);
  for (const VoiceEvent& e : load.events) {
    if (const auto* s = std::get_if<SampleVoiceEvent>(&e);
        s != nullptr && s->stem == kDrumsStem && s->entry != nullptr && s->entry->name == "kick") {
      load.kicks.push_back(s->start_frame);
    }
  }
  load.stems = std::move(b.stems);
  load.send = std::move(b.send);
  return loads.emplace(style, std::move(load)).first->second;
}

std::string label(std::uint64_t style, unsigned threads) {
  return std::string(kStyleProfiles[style].style_key) + (threads == 1 ? " 1t" : " all");
}

// Arguments: style index, threads (0: all cores).
void BM_RenderVoiceEvents(benchmark::State& state) {
  const auto style = static_cast<std::uint64_t>(state.range(0));
  const auto threads = static_cast<unsigned>(state.range(1));
  const BeatLoad& load = beat_load(style);
  for (auto _ : state) {
    state.PauseTiming();
    StemBuffers b = fresh_buffers(load);
    state.ResumeTiming();
    render_voice_events(b, load.events, threads);
    benchmark::DoNotOptimize(b.stems[0].data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(label(style, threads));
  state.counters["events"] = static_cast<double>(load.events.size());
}

// The same replay into buffers that still hold an earlier beat's floats, as
// a reused workspace leaves them: the replay zeroes them itself, each range
// its own frames. Arguments: style index, threads (0: all cores).
void BM_RenderVoiceEventsStale(benchmark::State& state) {
  const auto style = static_cast<std::uint64_t>(state.range(0));
  const auto threads = static_cast<unsigned>(state.range(1));
  const BeatLoad& load = beat_load(style);
  StemBuffers b = fresh_buffers(load);
  for (auto _ : state) {
    state.PauseTiming();
    b.stems = load.stems;
    b.send = load.send;
    b.zero_in_replay = true;
    state.ResumeTiming();
    render_voice_events(b, load.events, threads);
    benchmark::DoNotOptimize(b.stems[0].data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(label(style, threads));
}

void BM_MixDown(benchmark::State& state) {
  const auto style = static_cast<std::uint64_t>(state.range(0));
  const auto threads = static_cast<unsigned>(state.range(1));
  const BeatLoad& load = beat_load(style);
  for (auto _ : state) {
    state.PauseTiming();
    StemBuffers b = fresh_buffers(load);
    b.stems = load.stems;
    b.send = load.send;
    b.kick_frames = load.kicks;
    state.ResumeTiming();
    mix_down(b, kStyleProfiles[style], threads);
    benchmark::DoNotOptimize(b.stems[0].data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(label(style, threads));
}

// One kind of voice alone, one thread: the cold beat's sample notes (0),
// supersaw notes (1) and sine-bass notes (2); second argument 1 for the
// widest lanes the processor has, 0 for four. Counter: ns per sounded frame.
void BM_VoiceKind(benchmark::State& state) {
  const BeatLoad& load = beat_load(3);
  const bool wide = state.range(1) != 0;
  std::vector<VoiceEvent> events;
  const auto kind = static_cast<std::size_t>(state.range(0));
  for (const VoiceEvent& e : load.events) {
    if (e.index() == kind) events.push_back(e);
  }
  double frames = 0.0;
  {
    StemBuffers b = fresh_buffers(load);
    for (const VoiceEvent& e : events) frames += static_cast<double>(sounded_frames(b, e));
  }
  detail::allow_wide_lanes(wide);
  for (auto _ : state) {
    state.PauseTiming();
    StemBuffers b = fresh_buffers(load);
    state.ResumeTiming();
    render_voice_events(b, events, 1);
    benchmark::DoNotOptimize(b.stems[0].data());
    benchmark::ClobberMemory();
  }
  detail::allow_wide_lanes(true);
  const char* names[] = {"sample", "supersaw", "sine bass"};
  state.SetLabel(std::string(names[kind]) +
                 (!wide ? ", four lanes" : detail::lane_kernels().lanes == 8 ? ", eight lanes" : ", four lanes (no AVX2)"));
  state.counters["ns_per_frame"] = benchmark::Counter(
      frames * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The mixdown's steps on their own, one thread, on the soul beat's stems.
// Argument: 0 reverb channel, 1 bus filter, 2 saturate, 3 normalize.
void BM_MixStep(benchmark::State& state) {
  const BeatLoad& load = beat_load(0);
  std::vector<float> buffer;
  const char* names[] = {"reverb channel", "bus filter", "saturate", "normalize"};
  for (auto _ : state) {
    state.PauseTiming();
    buffer = load.stems[kMusicStem];
    state.ResumeTiming();
    switch (state.range(0)) {
      case 0: render_reverb_channel(load.send, buffer, 0, load.loop_frames, kRate, 1.5f, 0.4f); break;
      case 1: bus_filter(buffer, kRate, 130.0f, 7000.0f); break;
      case 2: saturate(buffer, 1.8f); break;
      default: normalize_loudness(buffer, -20.0f); break;
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(names[state.range(0)]);
}

// One stem of a real beat through the mixdown's bus filter for it, one
// thread, in lanes: the drums, the bass and the voice fall silent for long
// stretches, where the filter's states sink into subnormals and settle (a
// settled filter is skipped, bus_lanes.h); the Music stem seldom does.
// Arguments: style index, stem. Counter: ns per frame.
void BM_StemFilter(benchmark::State& state) {
  const auto style = static_cast<std::uint64_t>(state.range(0));
  const auto stem = static_cast<std::size_t>(state.range(1));
  const BeatLoad& load = beat_load(style);
  const MixProfile& p = mix_profile(kStyleProfiles[style].style);
  const std::array<std::array<float, 2>, kStemCount> stages{{
      {detail::kDrumsHighpass, p.drums_lowpass},
      {detail::kBassHighpass, detail::kBassLowpass},
      {p.music_highpass, p.music_lowpass},
      {detail::kVoiceHighpass, detail::kVoiceLowpass},
  }};
  const detail::BusFilter f = detail::make_bus_filter(kRate, stages[stem][0], stages[stem][1]);
  const detail::BusLanes lanes = detail::make_bus_lanes({f, f, f, f});
  std::vector<float> buffer;
  for (auto _ : state) {
    state.PauseTiming();
    buffer = load.stems[stem];
    detail::BusLaneState st;
    state.ResumeTiming();
    detail::filter_stereo_lanes(lanes, st, buffer.data(), static_cast<std::size_t>(load.loop_frames));
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(kStyleProfiles[style].style_key) + " " + std::string(kStemNames[stem]));
  state.counters["ns_per_frame"] = benchmark::Counter(
      static_cast<double>(load.loop_frames),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The drums, bass, voice and reverb return of a real beat through their bus
// filters and the Music stem with the return added behind them, all in one
// task as one thread runs them: second argument 1 for eight lanes where the
// processor has them (one register), 0 for four (two pairs, then the Music
// stem). The silent stems' lanes take their settled output (bus_lanes.h).
void BM_StemsInOneTask(benchmark::State& state) {
  const auto style = static_cast<std::uint64_t>(state.range(0));
  const bool wide = state.range(1) != 0;
  const BeatLoad& load = beat_load(style);
  const MixProfile& p = mix_profile(kStyleProfiles[style].style);
  const std::vector<float> ret =
      render_reverb(load.send, load.loop_frames, kRate, p.reverb_time, p.comb_damping);
  const std::array<detail::BusFilter, 4> filters{
      detail::make_bus_filter(kRate, detail::kDrumsHighpass, p.drums_lowpass),
      detail::make_bus_filter(kRate, detail::kBassHighpass, detail::kBassLowpass),
      detail::make_bus_filter(kRate, detail::kVoiceHighpass, detail::kVoiceLowpass),
      detail::make_bus_filter(kRate, detail::kReturnHighpass, detail::kReturnLowpass)};
  const detail::BusFilter m = detail::make_bus_filter(kRate, p.music_highpass, p.music_lowpass);
  const detail::BusLanes music_lanes = detail::make_bus_lanes({m, m, m, m});
  detail::allow_wide_lanes(wide);
  std::array<std::vector<float>, kStemCount> stems;
  std::vector<float> r;
  for (auto _ : state) {
    state.PauseTiming();
    stems = load.stems;
    r = ret;
    detail::FourStemState st;
    detail::BusLaneState music_st;
    state.ResumeTiming();
    detail::filter_four_stereo_and_music(
        filters, st,
        {stems[kDrumsStem].data(), stems[kBassStem].data(), stems[kVoiceStem].data(), r.data()},
        music_lanes, music_st, stems[kMusicStem].data(),
        static_cast<std::size_t>(load.loop_frames));
    benchmark::DoNotOptimize(stems[kMusicStem].data());
    benchmark::ClobberMemory();
  }
  const bool eight = detail::lane_kernels().lanes == 8;
  detail::allow_wide_lanes(true);
  state.SetLabel(std::string(kStyleProfiles[style].style_key) + (eight ? ", eight" : ", four"));
}

// The saturation of a real beat's stem as the mixdown gives it: after its
// bus filter, with the style's drive; one thread, in the widest lanes.
// Silent stretches are zeros, or the settled filter's subnormal output.
// Arguments: style index, stem (0 drums, 1 bass). Counter: ns per float.
void BM_SaturateStem(benchmark::State& state) {
  const auto style = static_cast<std::uint64_t>(state.range(0));
  const auto stem = static_cast<std::size_t>(state.range(1));
  const BeatLoad& load = beat_load(style);
  const MixProfile& p = mix_profile(kStyleProfiles[style].style);
  const detail::BusFilter f = stem == kDrumsStem
                                  ? detail::make_bus_filter(kRate, detail::kDrumsHighpass, p.drums_lowpass)
                                  : detail::make_bus_filter(kRate, detail::kBassHighpass, detail::kBassLowpass);
  std::vector<float> filtered = load.stems[stem];
  detail::BusLaneState st;
  detail::filter_stereo_lanes(detail::make_bus_lanes({f, f, f, f}), st, filtered.data(),
                              static_cast<std::size_t>(load.loop_frames));
  const float drive = stem == kDrumsStem ? p.drums_drive : p.bass_drive;
  std::vector<float> buffer;
  for (auto _ : state) {
    state.PauseTiming();
    buffer = filtered;
    state.ResumeTiming();
    saturate(buffer, drive);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(kStyleProfiles[style].style_key) + " " + std::string(kStemNames[stem]));
  state.counters["ns_per_float"] = benchmark::Counter(
      static_cast<double>(filtered.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void style_thread_args(benchmark::internal::Benchmark* b) {
  for (int style = 0; style < static_cast<int>(kStyleCount); ++style) {
    for (const int threads : {1, 0}) b->Args({style, threads});
  }
}

BENCHMARK(BM_RenderVoiceEvents)->Apply(style_thread_args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderVoiceEventsStale)
    ->Apply(style_thread_args)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_VoiceKind)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixStep)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MixDown)->Apply(style_thread_args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StemFilter)->ArgsProduct({{1, 3}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaturateStem)->ArgsProduct({{3, 6}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StemsInOneTask)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvoku
