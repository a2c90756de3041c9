// Saw notes in lanes: W notes side by side in the lanes of SIMD registers,
// each lane doing exactly run_saw()'s operations (synth_voices.cpp) in their
// order, its branches as selects. The filter outputs land in rows, one per
// note; the level and the additions into the stems follow note by note.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lanes/lane_ops.h"

namespace tarvoku::detail {

struct SawRunPart;

// Everything the lanes carry from one step to the next, lane by lane. A
// plain aggregate: the eight-lane unit only reads and writes its fields.
template <int W>
struct SawLanes {
  alignas(4 * W) float phase[5][W];
  alignas(4 * W) float inc[5][W];
  alignas(4 * W) float top[5][W];
  alignas(4 * W) float weight_l[5][W];
  alignas(4 * W) float weight_r[5][W];
  alignas(4 * W) float low_l[W];
  alignas(4 * W) float low_r[W];
  alignas(4 * W) float band_l[W];
  alignas(4 * W) float band_r[W];
  const float* table[W];  // at the lane's next frame
  float* row[W];          // likewise
  SawRunPart* part[W];    // nullptr: idle
};

#if TARVOKU_LANE_OPS

// In an anonymous namespace for the reason given in lane_ops.h.
namespace {

namespace saw_lane_steps {

using namespace lanes;

// saw_step() in every lane.
template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::Float saw_step_lanes(
    typename Lanes<W>::Float& phase, typename Lanes<W>::Float inc, typename Lanes<W>::Float top) {
  using L = Lanes<W>;
  using F = typename L::Float;
  const F one = L::splat(1.0f);
  const F two = L::splat(2.0f);
  F ph = add(phase, inc);
  ph = sub(ph, bit_and(greater_equal(ph, one), one));  // x - 0 is x, even -0
  phase = ph;
  F v = sub(mul(two, ph), one);
  const F rising = less(ph, inc);
  const F falling = and_not(rising, greater(ph, top));
  if (any_lane(bit_or(rising, falling))) [[unlikely]] {
    const F tau = div(select(rising, ph, sub(ph, one)), inc);
    const F tau2 = mul(tau, tau);
    const F twice = mul(two, tau);
    const F up = sub(sub(twice, tau2), one);
    const F down = add(add(tau2, twice), one);
    v = select(rising, sub(v, up), select(falling, sub(v, down), v));
  }
  return v;
}

}  // namespace saw_lane_steps

// Whether every lane reads its coefficients at the same place: a chord's
// notes share a table and start together, so one load serves all lanes.
template <int W>
[[gnu::always_inline]] inline bool one_table(const SawLanes<W>& s) {
  for (int l = 1; l < W; ++l) {
    if (s.table[l] != s.table[0]) return false;
  }
  return true;
}

// `steps` frames of every lane, as run_saw<kWrite, kTable> before the level.
// The phases stay in memory: their short chains have time for the round
// trip, which leaves the registers to the filter's long one. kOneTable: as
// one_table() says.
template <int W, bool kOneTable>
inline void run_saw_lanes(SawLanes<W>& s, std::uint64_t steps) {
  using namespace saw_lane_steps;
  using L = Lanes<W>;
  using F = typename L::Float;
  F low_l = L::load(s.low_l);
  F low_r = L::load(s.low_r);
  F band_l = L::load(s.band_l);
  F band_r = L::load(s.band_r);
  const float* tables[W];
  float* rows[W];
  for (int l = 0; l < W; ++l) {
    tables[l] = s.table[l];
    rows[l] = s.row[l];
  }
  const F k09 = L::splat(0.9f);
  for (std::uint64_t n = 0; n < steps; ++n) {
    F saw[5];
    for (std::size_t k = 0; k < 5; ++k) {
      F ph = L::load(s.phase[k]);
      saw[k] = saw_step_lanes<W>(ph, L::load(s.inc[k]), L::load(s.top[k]));
      L::store(s.phase[k], ph);
    }
    const F g = kOneTable ? L::splat(tables[0][n]) : gather<W>(tables, n);
    F in_l = mul(L::load(s.weight_l[0]), saw[0]);
    F in_r = mul(L::load(s.weight_r[0]), saw[0]);
    for (std::size_t k = 1; k < 5; ++k) {
      in_l = add(in_l, mul(L::load(s.weight_l[k]), saw[k]));
      in_r = add(in_r, mul(L::load(s.weight_r[k]), saw[k]));
    }
    low_l = add(low_l, mul(g, band_l));
    low_r = add(low_r, mul(g, band_r));
    store_pairs(rows, n, low_l, low_r);
    band_l = add(band_l, mul(g, sub(sub(in_l, low_l), mul(k09, band_l))));
    band_r = add(band_r, mul(g, sub(sub(in_r, low_r), mul(k09, band_r))));
  }
  L::store(s.low_l, low_l);
  L::store(s.low_r, low_r);
  L::store(s.band_l, band_l);
  L::store(s.band_r, band_r);
}

template <int W>
inline void run_saw_lanes(SawLanes<W>& s, std::uint64_t steps) {
  if (one_table(s)) run_saw_lanes<W, true>(s, steps);
  else run_saw_lanes<W, false>(s, steps);
}

#if defined(__AVX2__)

// run_saw_lanes<4> in eight lanes: the filter's two channels side by side
// (left in lanes 0-3, right in 4-7), the saws two to a register and the
// fifth in both halves, so that each saw's two weights take one product.
// A step takes about a third fewer operations than in four lanes.
template <bool kOneTable>
inline void run_saw_pairs(SawLanes<4>& s, std::uint64_t steps) {
  using namespace saw_lane_steps;
  using L = Lanes<8>;
  using F = L::Float;
  alignas(32) float weights[5][8];  // the left weights of saw k, then its right
  for (int k = 0; k < 5; ++k) {
    for (int l = 0; l < 4; ++l) {
      weights[k][l] = s.weight_l[k][l];
      weights[k][4 + l] = s.weight_r[k][l];
    }
  }
  auto pair = [](const float* low, const float* high) {
    return join_halves(Lanes<4>::load(low), Lanes<4>::load(high));
  };
  const F inc01 = pair(s.inc[0], s.inc[1]);
  const F inc23 = pair(s.inc[2], s.inc[3]);
  const F inc44 = pair(s.inc[4], s.inc[4]);
  const F top01 = pair(s.top[0], s.top[1]);
  const F top23 = pair(s.top[2], s.top[3]);
  const F top44 = pair(s.top[4], s.top[4]);
  F ph01 = pair(s.phase[0], s.phase[1]);
  F ph23 = pair(s.phase[2], s.phase[3]);
  F ph44 = pair(s.phase[4], s.phase[4]);
  F low = pair(s.low_l, s.low_r);
  F band = pair(s.band_l, s.band_r);
  const float* tables[4];
  float* rows[4];
  for (int l = 0; l < 4; ++l) {
    tables[l] = s.table[l];
    rows[l] = s.row[l];
  }
  const F k09 = L::splat(0.9f);
  for (std::uint64_t n = 0; n < steps; ++n) {
    const F saw01 = saw_step_lanes<8>(ph01, inc01, top01);
    const F saw23 = saw_step_lanes<8>(ph23, inc23, top23);
    const F saw44 = saw_step_lanes<8>(ph44, inc44, top44);
    F g;
    if constexpr (kOneTable) {
      g = L::splat(tables[0][n]);
    } else {
      const Lanes<4>::Float g4 = gather<4>(tables, n);
      g = join_halves(g4, g4);
    }
    F in = mul(L::load(weights[0]), low_half_twice(saw01));
    in = add(in, mul(L::load(weights[1]), high_half_twice(saw01)));
    in = add(in, mul(L::load(weights[2]), low_half_twice(saw23)));
    in = add(in, mul(L::load(weights[3]), high_half_twice(saw23)));
    in = add(in, mul(L::load(weights[4]), saw44));
    low = add(low, mul(g, band));
    store_pairs(rows, n, low_half(low), high_half(low));
    band = add(band, mul(g, sub(sub(in, low), mul(k09, band))));
  }
  Lanes<4>::store(s.phase[0], low_half(ph01));
  Lanes<4>::store(s.phase[1], high_half(ph01));
  Lanes<4>::store(s.phase[2], low_half(ph23));
  Lanes<4>::store(s.phase[3], high_half(ph23));
  Lanes<4>::store(s.phase[4], low_half(ph44));
  Lanes<4>::store(s.low_l, low_half(low));
  Lanes<4>::store(s.low_r, high_half(low));
  Lanes<4>::store(s.band_l, low_half(band));
  Lanes<4>::store(s.band_r, high_half(band));
}

inline void run_saw_pairs(SawLanes<4>& s, std::uint64_t steps) {
  if (one_table(s)) run_saw_pairs<true>(s, steps);
  else run_saw_pairs<false>(s, steps);
}

#endif

}  // namespace

#endif

}  // namespace tarvoku::detail
