// The bus filter in W lanes (lane_ops.h), for the four-lane unit
// (bus_filter.cpp) and the eight-lane one (core/src/wide). Every lane runs
// both high-passes and the low-pass; a lane whose filter lacks a stage takes
// that stage's input through a select, so each lane's output is bit for bit
// what bus_step gives its own filter.
#pragma once

#include <cstddef>

#include "lane_ops.h"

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
    L::store_pairs(stems, 2 * i, bus_step_in_lanes<W>(f, st, L::load_pairs(stems, 2 * i)));
  }
  state = st;
}

}  // namespace
}  // namespace tarvoku::detail

#endif
