// The bus filter in W lanes (lane_ops.h), for the four-lane unit
// (mix/bus_filter.cpp) and the eight-lane one (lanes/avx2). Every lane runs
// both high-passes and the low-pass; a lane whose filter lacks a stage takes
// that stage's input through a select, so each lane's output is bit for bit
// what bus_step gives its own filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lanes/bus_filter_state.h"
#include "lanes/lane_ops.h"

namespace tarvoku::detail {
namespace {

// One frame of a filter with the stages it has: a lane of the kernels.
inline float bus_step_of(const BusFilter& f, BusState& st, float x) {
  if (f.highpass) return f.lowpass ? bus_step<true, true>(f, st, x) : bus_step<true, false>(f, st, x);
  return f.lowpass ? bus_step<false, true>(f, st, x) : x;
}

// filter_stems_in_lanes() of `count` stems one channel at a time.
inline void filter_stems_plain(const BusFilter* f, BusState* st, float* const* stems,
                               std::size_t count, std::size_t frames) {
  for (std::size_t k = 0; k < count; ++k) {
    for (std::size_t i = 0; i < 2 * frames; ++i) {
      stems[k][i] = bus_step_of(f[2 * k + i % 2], st[2 * k + i % 2], stems[k][i]);
    }
  }
}

// filter_stem_in_lanes() one float at a time.
inline void filter_stem_plain(const BusLanes& f, BusLaneState& st, float* stem,
                              std::size_t frames) {
  filter_stems_plain(f.lane.data(), st.data(), &stem, 1, frames);
}

// add_return_in_lanes() one float at a time.
inline void add_return_plain(const BusLanes& m, BusLaneState& ms, float level, const float* ret,
                             float* music, std::size_t frames) {
  for (std::size_t i = 0; i < 2 * frames; ++i) {
    music[i] = bus_step_of(m.lane[i % 2], ms[i % 2], music[i] + level * ret[i]);
  }
}

}  // namespace
}  // namespace tarvoku::detail

#if TARVOKU_LANE_OPS

namespace tarvoku::detail {
namespace {

// A filter per lane: the coefficients, and all ones in the lanes that take
// the stage.
template <int W>
struct BusRegisters {
  typename lanes::Lanes<W>::Float ch;
  typename lanes::Lanes<W>::Float cl;
  typename lanes::Lanes<W>::Float high;
  typename lanes::Lanes<W>::Float low;
};

template <int W>
struct BusRegisterState {
  typename lanes::Lanes<W>::Float s1;
  typename lanes::Lanes<W>::Float s2;
  typename lanes::Lanes<W>::Float y;
};

// Lane l takes f[l] and st[l].
template <int W>
BusRegisters<W> load_filters(const BusFilter* f) {
  using L = lanes::Lanes<W>;
  alignas(32) float ch[W];
  alignas(32) float cl[W];
  alignas(32) std::int32_t high[W];
  alignas(32) std::int32_t low[W];
  for (int l = 0; l < W; ++l) {
    ch[l] = f[l].ch;
    cl[l] = f[l].cl;
    high[l] = f[l].highpass ? -1 : 0;
    low[l] = f[l].lowpass ? -1 : 0;
  }
  return {L::load(ch), L::load(cl), lanes::as_float(L::load_int(high)),
          lanes::as_float(L::load_int(low))};
}

template <int W>
BusRegisterState<W> load_state(const BusState* st) {
  using L = lanes::Lanes<W>;
  alignas(32) float v[3][W];
  for (int l = 0; l < W; ++l) {
    v[0][l] = st[l].s1;
    v[1][l] = st[l].s2;
    v[2][l] = st[l].y;
  }
  return {L::load(v[0]), L::load(v[1]), L::load(v[2])};
}

template <int W>
void store_state(const BusRegisterState<W>& r, BusState* st) {
  using L = lanes::Lanes<W>;
  alignas(32) float v[3][W];
  L::store(v[0], r.s1);
  L::store(v[1], r.s2);
  L::store(v[2], r.y);
  for (int l = 0; l < W; ++l) st[l] = {v[0][l], v[1][l], v[2][l]};
}

template <int W>
inline typename lanes::Lanes<W>::Float bus_step_in_lanes(const BusRegisters<W>& f,
                                                         BusRegisterState<W>& st,
                                                         typename lanes::Lanes<W>::Float x) {
  using namespace lanes;
  using F = typename Lanes<W>::Float;
  st.s1 = add(st.s1, mul(sub(x, st.s1), f.ch));
  const F d = sub(x, st.s1);
  st.s2 = add(st.s2, mul(sub(d, st.s2), f.ch));
  const F h = select(f.high, sub(d, st.s2), x);
  st.y = add(st.y, mul(sub(h, st.y), f.cl));
  return select(f.low, st.y, h);
}

// Where a stem falls silent its filter's states decay into subnormal floats
// and settle there, each step rounding back to the state it started from;
// arithmetic on subnormals is many times slower. Over a stretch of silent
// input a settled filter gives the same output every frame, so the kernels
// write that output instead of stepping, bit for bit what stepping would give.
constexpr std::size_t kQuietFrames = 64;

// The frames of the next stretch. Not std::min: nothing shared with other
// units may be built here (lane_ops.h).
inline std::size_t quiet_stretch(std::size_t left) { return left < kQuietFrames ? left : kQuietFrames; }

// Whether floats [at, at + count) of each of the stems are all +0.0.
inline bool all_silent(const float* const* stems, std::size_t count_stems, std::size_t at,
                       std::size_t count) {
  for (std::size_t k = 0; k < count_stems; ++k) {
    const float* p = stems[k] + at;
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t b;
      std::memcpy(&b, p + i, sizeof b);
      bits |= b;
    }
    if (bits != 0) return false;
  }
  return true;
}

template <int W>
inline bool same_bits(typename lanes::Lanes<W>::Float a, typename lanes::Lanes<W>::Float b) {
  using namespace lanes;
  return all_lanes(as_float(equal(as_int(a), as_int(b))));
}

// Whether a step at silent input leaves every state as it was; `y` is then
// the output of every such step.
template <int W>
inline bool settled(const BusRegisters<W>& f, const BusRegisterState<W>& st,
                    typename lanes::Lanes<W>::Float& y) {
  BusRegisterState<W> next = st;
  y = bus_step_in_lanes<W>(f, next, lanes::Lanes<W>::splat(0.0f));
  return same_bits<W>(next.s1, st.s1) && same_bits<W>(next.s2, st.s2) &&
         same_bits<W>(next.y, st.y);
}

// The lanes of silent stems whose filters are settled, all ones there, and
// in `y` their output on every frame of the stretch; stem k takes lanes 2k
// and 2k + 1.
template <int W>
inline typename lanes::Lanes<W>::Float quiet_lanes(const BusRegisters<W>& f,
                                                   const BusRegisterState<W>& st,
                                                   float* const* stems, std::size_t at,
                                                   std::size_t count,
                                                   typename lanes::Lanes<W>::Float& y) {
  using namespace lanes;
  using L = Lanes<W>;
  alignas(32) std::int32_t silent[W];
  bool any = false;
  for (int k = 0; k < W / 2; ++k) {
    const bool quiet = all_silent(stems + k, 1, at, count);
    silent[2 * k] = silent[2 * k + 1] = quiet ? -1 : 0;
    any = any || quiet;
  }
  if (!any) return L::splat(0.0f);
  BusRegisterState<W> next = st;
  y = bus_step_in_lanes<W>(f, next, L::splat(0.0f));
  const typename L::Int same =
      bit_and(bit_and(equal(as_int(next.s1), as_int(st.s1)), equal(as_int(next.s2), as_int(st.s2))),
              equal(as_int(next.y), as_int(st.y)));
  return as_float(bit_and(same, L::load_int(silent)));
}

// Frames [i, i + n) of W / 2 interleaved stereo stems side by side, then
// after(j) for each frame j. Lanes that are quiet over a whole stretch
// write their settled output; while others step, they step from zero
// states, which keeps subnormals (slow in any lane) out of the register,
// and get their own states back at the end.
// `after` goes by value and comes back, so that what it carries (a
// recurrence of its own) stays in registers.
template <int W, class After>
inline After filter_stretch(const BusRegisters<W>& f, BusRegisterState<W>& st,
                            float* const* stems, std::size_t i, std::size_t n, After after) {
  using namespace lanes;
  using L = Lanes<W>;
  using F = typename L::Float;
  F y = L::splat(0.0f);
  const F quiet = n == kQuietFrames ? quiet_lanes<W>(f, st, stems, 2 * i, 2 * n, y)
                                    : L::splat(0.0f);
  if (all_lanes(quiet)) {
    for (std::size_t j = i; j < i + n; ++j) {
      L::store_stereo_frames(stems, 2 * j, y);
      after(j);
    }
    return after;
  }
  // Lanes settled at +0.0 step as fast as any other: only subnormal states
  // are worth holding.
  const typename L::Int zero = L::splat_int(0);
  const F held = and_not(as_float(bit_and(bit_and(equal(as_int(st.s1), zero), equal(as_int(st.s2), zero)),
                                          equal(as_int(st.y), zero))),
                         quiet);
  if (!any_lane(held)) {
    for (std::size_t j = i; j < i + n; ++j) {
      const F x = L::load_stereo_frames(stems, 2 * j);
      L::store_stereo_frames(stems, 2 * j, bus_step_in_lanes<W>(f, st, x));
      after(j);
    }
    return after;
  }
  const BusRegisterState<W> kept = st;
  st = {and_not(held, st.s1), and_not(held, st.s2), and_not(held, st.y)};
  for (std::size_t j = i; j < i + n; ++j) {
    const F x = L::load_stereo_frames(stems, 2 * j);
    L::store_stereo_frames(stems, 2 * j, select(held, y, bus_step_in_lanes<W>(f, st, x)));
    after(j);
  }
  st = {select(held, kept.s1, st.s1), select(held, kept.s2, st.s2), select(held, kept.y, st.y)};
  return after;
}

// W / 2 interleaved stereo stems side by side, stem k's left and right in
// lanes 2k and 2k + 1.
template <int W>
void filter_stems_in_lanes(const BusFilter* filters, BusState* state, float* const* stems,
                           std::size_t frames) {
  const BusRegisters<W> f = load_filters<W>(filters);
  BusRegisterState<W> st = load_state<W>(state);
  for (std::size_t i = 0; i < frames;) {
    const std::size_t n = quiet_stretch(frames - i);
    filter_stretch<W>(f, st, stems, i, n, [](std::size_t) {});
    i += n;
  }
  store_state<W>(st, state);
}

// One interleaved stereo stem, its channels in lanes 0 and 1: a recurrence
// that runs apart from the others, so that what follows it waits for it alone.
inline void filter_stem_in_lanes(const BusLanes& f, BusLaneState& state, float* stem,
                                 std::size_t frames) {
  using L = lanes::Lanes<4>;
  const BusRegisters<4> r = load_filters<4>(f.lane.data());
  BusRegisterState<4> st = load_state<4>(state.data());
  float* const stems[1] = {stem};
  for (std::size_t i = 0; i < frames;) {
    const std::size_t n = quiet_stretch(frames - i);
    L::Float y;
    if (n == kQuietFrames && all_silent(stems, 1, 2 * i, 2 * n) && settled(r, st, y)) {
      for (std::size_t j = i; j < i + n; ++j) L::store_frame(stem + 2 * j, y);
    } else {
      for (std::size_t j = i; j < i + n; ++j) {
        L::store_frame(stem + 2 * j, bus_step_in_lanes<4>(r, st, L::load_frame(stem + 2 * j)));
      }
    }
    i += n;
  }
  store_state<4>(st, state.data());
}

// The Music stem's stereo frame at `music` with `level` times the filtered
// return `r` (lanes 0 and 1) added, through the Music filter `m`.
inline void add_return_step(const BusRegisters<4>& m, BusRegisterState<4>& st,
                            lanes::Lanes<4>::Float level, lanes::Lanes<4>::Float r, float* music) {
  using namespace lanes;
  using L = Lanes<4>;
  const L::Float dry = L::load_frame(music);
  L::store_frame(music, bus_step_in_lanes<4>(m, st, add(dry, mul(level, r))));
}

// The Music stem at `music` with `level` times the filtered return at `ret`
// added, through the Music filter: both interleaved stereo, the channels in
// lanes 0 and 1.
inline void add_return_in_lanes(const BusLanes& music_lanes, BusLaneState& music_state,
                                float level, const float* ret, float* music, std::size_t frames) {
  using L = lanes::Lanes<4>;
  const BusRegisters<4> m = load_filters<4>(music_lanes.lane.data());
  BusRegisterState<4> ms = load_state<4>(music_state.data());
  const L::Float gain = L::splat(level);
  for (std::size_t i = 0; i < frames; ++i) {
    add_return_step(m, ms, gain, L::load_frame(ret + 2 * i), music + 2 * i);
  }
  store_state<4>(ms, music_state.data());
}

// The Music stem `lag` frames behind the filtered return: the frame at
// `music` with `level` times the return's added, through the Music filter.
// Carried by value through filter_stretch, its state stays in registers.
struct MusicBehind {
  BusRegisters<4> m;
  BusRegisterState<4> ms;
  lanes::Lanes<4>::Float gain;
  const float* ret;
  float* music;
  std::size_t lag;

  void step(std::size_t i) {
    add_return_step(m, ms, gain, lanes::Lanes<4>::load_frame(ret + 2 * i), music + 2 * i);
  }
  void operator()(std::size_t j) {
    if (j >= lag) step(j - lag);
  }
};

// filter_stems_in_lanes with the reverb return as the last stem, and behind
// it the Music stem with the filtered return added: two recurrences in one
// loop, the Music stem kMusicLag frames behind so that its step reads a
// return frame done well before and the two overlap.
template <int W>
void filter_stems_and_music_in_lanes(const BusFilter* filters, BusState* state,
                                     float* const* stems, const BusLanes& music_lanes,
                                     BusLaneState& music_state, float* music, float level,
                                     std::size_t frames) {
  constexpr std::size_t kMusicLag = 16;
  const BusRegisters<W> f = load_filters<W>(filters);
  BusRegisterState<W> st = load_state<W>(state);
  // Copies the stores cannot alias.
  float* at[W / 2];
  for (int k = 0; k < W / 2; ++k) at[k] = stems[k];
  MusicBehind behind{load_filters<4>(music_lanes.lane.data()), load_state<4>(music_state.data()),
                     lanes::Lanes<4>::splat(level), at[W / 2 - 1], music, kMusicLag};
  for (std::size_t i = 0; i < frames;) {
    const std::size_t n = quiet_stretch(frames - i);
    behind = filter_stretch<W>(f, st, at, i, n, behind);
    i += n;
  }
  for (std::size_t i = frames > kMusicLag ? frames - kMusicLag : 0; i < frames; ++i) {
    behind.step(i);
  }
  store_state<W>(st, state);
  store_state<4>(behind.ms, music_state.data());
}

}  // namespace
}  // namespace tarvoku::detail

#endif
