// The bus filter in W lanes (lane_ops.h), for the four-lane unit
// (bus_filter.cpp) and the eight-lane one (core/src/wide). Every lane runs
// both high-passes and the low-pass; a lane whose filter lacks a stage takes
// that stage's input through a select, so each lane's output is bit for bit
// what bus_step gives its own filter.
#pragma once

#include <cstddef>

#include "lanes/lane_ops.h"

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

// W / 2 interleaved stereo stems side by side, stem k's left and right in
// lanes 2k and 2k + 1.
template <int W>
void filter_stems_in_lanes(const BusRegisters<W>& f, BusRegisterState<W>& state,
                           float* const* stems, std::size_t frames) {
  using L = lanes::Lanes<W>;
  BusRegisterState<W> st = state;
  for (std::size_t i = 0; i < frames; ++i) {
    const typename L::Float x = L::load_stereo_frames(stems, 2 * i);
    L::store_stereo_frames(stems, 2 * i, bus_step_in_lanes<W>(f, st, x));
  }
  state = st;
}

// The Music stem's stereo frame at `music` with `level` times the filtered
// return `r` (lanes 0 and 1) added, through the Music filter `m`.
inline void add_return_step(const BusRegisters<4>& m, BusRegisterState<4>& st, __m128 level,
                            __m128 r, float* music) {
  const __m128 dry = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(music));
  const __m128 y = bus_step_in_lanes<4>(m, st, _mm_add_ps(dry, _mm_mul_ps(level, r)));
  _mm_storel_pi(reinterpret_cast<__m64*>(music), y);
}

// filter_stems_in_lanes with the reverb return as the last stem, and behind
// it the Music stem with the filtered return added: two recurrences in one
// loop, the Music stem kMusicLag frames behind so that its step reads a
// return frame done well before and the two overlap.
template <int W>
void filter_stems_and_music_in_lanes(const BusRegisters<W>& f, BusRegisterState<W>& state,
                                     float* const* stems, const BusRegisters<4>& m,
                                     BusRegisterState<4>& music_state, float* music, float level,
                                     std::size_t frames) {
  using L = lanes::Lanes<W>;
  constexpr std::size_t kMusicLag = 16;
  BusRegisterState<W> st = state;
  BusRegisterState<4> ms = music_state;
  const __m128 gain = _mm_set1_ps(level);
  const float* ret = stems[W / 2 - 1];
  auto music_step = [&](std::size_t i) {
    const __m128 r = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(ret + 2 * i));
    add_return_step(m, ms, gain, r, music + 2 * i);
  };
  std::size_t i = 0;
  for (; i < frames; ++i) {
    const typename L::Float x = L::load_stereo_frames(stems, 2 * i);
    L::store_stereo_frames(stems, 2 * i, bus_step_in_lanes<W>(f, st, x));
    if (i >= kMusicLag) music_step(i - kMusicLag);
  }
  for (i = frames > kMusicLag ? frames - kMusicLag : 0; i < frames; ++i) music_step(i);
  state = st;
  music_state = ms;
}

}  // namespace
}  // namespace tarvoku::detail

#endif
