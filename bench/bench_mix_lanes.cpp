// The mixdown's long recurrences one at a time, on one thread, over 60 s of
// noise at 48000 Hz: a reverb channel whole and each of its halves, and the
// scalar bus filters next to the lane kernels the mixdown schedule runs in
// their place, in four lanes and (where the processor has AVX2) eight. In an
// all-threads render the slowest of the lane kernels is the floor of the
// filter phase. Beside them the float-wise steps in four lanes and (where
// the processor has AVX2) in eight: the saturation, the level step and the
// loudness measure; and the reverb's two channels apart and side by side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tarvoku/beat_rng.h"
#include "mix/bus_filter.h"
#include "mix/mix_steps.h"
#include "mix/mixdown.h"
#include "mix/reverb.h"
#include "lanes/lane_kernels.h"

namespace tarvoku {
namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kFrames = 60 * 48000;

const std::vector<float>& noise(std::uint32_t seed) {
  static std::vector<float> buffers[6];
  std::vector<float>& v = buffers[seed % 6];
  if (v.empty()) {
    BeatRng rng{seed};
    v.resize(2 * kFrames);
    for (float& x : v) x = (rng.next_f32() - 0.5f) * 0.5f;
  }
  return v;
}

enum Kernel : int {
  kReverbChannel,    // one reverb channel, both halves one after the other
  kReverbFirstHalf,  // its first four combs in lanes
  kReverbSecondHalf, // the other four and the all-passes in lanes
  kTwoStemsScalar,   // two stereo bus filters, one after the other
  kTwoStemsLanes,    // the same in one register
  kMusicScalar,      // the return added into the Music stem, and its filter
  kMusicLanes,       // the same in lanes
  kFourStemsLanes,   // four stereo bus filters, as two pairs or in eight lanes
  kFourAndMusic,     // the same, the last the return, and the Music stem with it
  kFirstHalvesApart, // both channels' first halves, one after the other
  kFirstHalvesPaired,// the same side by side, as one thread runs them
};

// Second argument: 0 four lanes, 1 eight lanes where the processor has them
// (the reverb's halves then hold eight combs and the all-passes).
void BM_MixLanes(benchmark::State& state) {
  const auto kernel = static_cast<Kernel>(state.range(0));
  const bool wide = state.range(1) != 0;
  detail::allow_wide_lanes(wide);
  const std::vector<float>& send = noise(0);
  std::vector<float> a;
  std::vector<float> b;
  std::vector<float> c;
  std::vector<float> d;
  std::vector<float> e;
  const detail::BusFilter f = detail::make_bus_filter(kRate, 130.0f, 7000.0f);
  const detail::BusLanes lanes = detail::make_bus_lanes({f, f, f, f});
  for (auto _ : state) {
    state.PauseTiming();
    a = noise(1);
    b = noise(2);
    if (kernel >= kFourStemsLanes) {
      c = noise(4);
      d = noise(5);
      e = noise(0);
    }
    detail::ReverbChannel rv = detail::make_reverb_channel(0, kRate, 1.5f, 0.4f);
    std::array<detail::ReverbChannel, 2> both{rv, detail::make_reverb_channel(1, kRate, 1.5f, 0.4f)};
    for (detail::ReverbChannel& c : both) {
      // Copied lines point into the copy.
      std::size_t at = 0;
      for (std::size_t k = 0; k < detail::kLines; ++k) {
        c.line[k] = c.storage.data() + at;
        at += c.length[k];
      }
    }
    detail::BusLaneState st;
    detail::FourStemState four;
    state.ResumeTiming();
    switch (kernel) {
      case kReverbChannel: render_reverb_channel(send, a, 0, kFrames, kRate, 1.5f, 0.4f); break;
      case kReverbFirstHalf:
        detail::run_reverb_first_half(rv, send.data(), a.data(), kFrames, nullptr, nullptr, nullptr);
        break;
      case kReverbSecondHalf:
        detail::run_reverb_second_half(rv, send.data(), a.data(), kFrames, nullptr, nullptr,
                                       nullptr);
        break;
      case kFirstHalvesApart:
        for (int ch = 0; ch < 2; ++ch) {
          detail::run_reverb_first_half(both[ch], send.data() + ch, a.data() + ch, kFrames,
                                        nullptr, nullptr, nullptr);
        }
        break;
      case kFirstHalvesPaired:
        detail::run_reverb_first_halves(both, send.data(), a.data(), kFrames, nullptr, nullptr,
                                        nullptr);
        break;
      case kTwoStemsScalar:
        bus_filter(a, kRate, 130.0f, 7000.0f);
        bus_filter(b, kRate, 130.0f, 7000.0f);
        break;
      case kTwoStemsLanes: detail::filter_stereo_pair(lanes, st, a.data(), b.data(), kFrames); break;
      case kMusicScalar:
        for (std::size_t i = 0; i < a.size(); ++i) a[i] += detail::kReturnLevel * b[i];
        bus_filter(a, kRate, 130.0f, 7000.0f);
        break;
      case kMusicLanes: detail::add_return_and_filter(lanes, st, b.data(), a.data(), kFrames); break;
      case kFourStemsLanes:
        detail::filter_four_stereo({f, f, f, f}, four, {a.data(), b.data(), c.data(), d.data()},
                                   kFrames);
        break;
      case kFourAndMusic: {
        detail::BusLaneState music;
        detail::filter_four_stereo_and_music({f, f, f, f}, four,
                                             {a.data(), b.data(), c.data(), d.data()}, lanes,
                                             music, e.data(), kFrames);
        break;
      }
    }
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  const bool eight = detail::lane_kernels().lanes == 8;
  detail::allow_wide_lanes(true);
  const char* names[] = {"reverb channel, both halves", "reverb first half, lanes",
                         "reverb second half, lanes", "two stereo filters, scalar",
                         "two stereo filters, lanes", "return into music, scalar",
                         "return into music, lanes", "four stereo filters, lanes",
                         "four stereo filters and music, lanes",
                         "reverb first halves of both channels, apart",
                         "reverb first halves of both channels, side by side"};
  state.SetLabel(std::string(names[kernel]) + (eight ? ", eight" : ", four"));
}

// The eight-lane forms of the kernels that have one.
void mix_lane_args(benchmark::internal::Benchmark* b) {
  for (int k = kReverbChannel; k <= kFirstHalvesPaired; ++k) b->Args({k, 0});
  for (int k : {kReverbChannel, kReverbFirstHalf, kReverbSecondHalf, kFourStemsLanes,
                kFourAndMusic, kFirstHalvesApart, kFirstHalvesPaired}) {
    b->Args({k, 1});
  }
}

BENCHMARK(BM_MixLanes)->Apply(mix_lane_args)->Unit(benchmark::kMillisecond);

void BM_Saturate(benchmark::State& state) {
  const bool wide = state.range(0) != 0;
  detail::allow_wide_lanes(wide);
  std::vector<float> a;
  for (auto _ : state) {
    state.PauseTiming();
    a = noise(1);
    state.ResumeTiming();
    saturate(a, 1.6f);
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  detail::allow_wide_lanes(true);
  state.SetLabel(!wide ? "four lanes" : detail::lane_kernels().lanes == 8 ? "eight lanes" : "four lanes (no AVX2)");
}

BENCHMARK(BM_Saturate)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The level step over 60 s of a stereo stem: the loudness gain and the
// flush of subnormals, and for a ducked stem (second argument 1) the
// envelope and the width; first argument 1 for eight lanes where the
// processor has them.
void BM_LevelFrames(benchmark::State& state) {
  const bool wide = state.range(0) != 0;
  const bool ducked = state.range(1) != 0;
  detail::allow_wide_lanes(wide);
  const std::vector<std::uint64_t> kicks{0, 24000, 48000, 96000};
  const std::vector<float> env = duck_envelope(kicks, kFrames, kRate, 0.3f);
  std::vector<float> a;
  for (auto _ : state) {
    state.PauseTiming();
    a = noise(1);
    state.ResumeTiming();
    detail::level_frames(a.data(), env.data(), 0, kFrames, true, 1.7f, ducked, 1.3f, true);
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  const bool eight = detail::lane_kernels().lanes == 8;
  detail::allow_wide_lanes(true);
  state.SetLabel(std::string(ducked ? "ducked" : "gain only") + (eight ? ", eight" : ", four"));
}

// The loudness measure of 60 s of a stereo stem, in blocks of eight chunks
// as the mixdown takes them.
void BM_ChunkMeanSquares(benchmark::State& state) {
  const std::vector<float>& a = noise(1);
  const std::size_t chunks = detail::loudness_chunks(a.size());
  std::vector<double> means(chunks);
  for (auto _ : state) {
    for (std::size_t c = 0; c < chunks; c += 8) {
      detail::chunk_mean_squares(a.data(), a.size(), c, std::min(chunks, c + 8), means.data());
    }
    benchmark::DoNotOptimize(means.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_ChunkMeanSquares)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LevelFrames)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvoku
