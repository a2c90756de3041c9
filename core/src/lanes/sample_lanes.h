// Sampled notes voiced side by side in W lanes. Each note's voice is one
// dependent chain of steps (read position, two filter states), too slow on
// its own for the units a core has; W notes go side by side, each lane doing
// exactly its note's scalar operations in their order (the cubic read and
// the two one-poles of sample_voice.cpp), and their voices land in rows.
// Written once over the lane count (lane_ops.h): four lanes in the engine's
// own units, eight in the AVX2 unit (lanes/avx2).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "lanes/lane_ops.h"
#include "lanes/lane_schedule.h"

namespace tarvoku::detail {

// One sampled note's share of a run, as the lanes take it. A plain record
// (no member initialisers): the AVX2 unit must define no shared function.
struct LaneNote {
  const float* src;   // the region
  std::int32_t last;  // its last index
  float* row;         // takes the voice of each step
  std::uint64_t steps;
  double p;           // state at the first step
  double step;
  float s1;
  float s2;
  float coeff;
  bool filtered;
};

#if TARVOKU_LANE_OPS
namespace {

// Which lanes of a run go through the filter: none, all that sound, or
// those whose flag says so.
enum class SampleFilters { kNone, kAll, kSome };

// The lanes of one run(): what each lane reads and writes, and its state.
template <int W>
struct SampleLaneSet {
  const float* src[W];
  alignas(32) double edge[W];  // the last index whose four neighbours lie inside: last - 2
  std::int32_t last[W];
  float* row[W];
  alignas(32) double p[W];
  alignas(32) double step[W];
  alignas(32) float s1[W];
  alignas(32) float s2[W];
  alignas(32) float coeff[W];
  alignas(32) std::int32_t filtered[W];  // all ones or zero
};

// The registers of a lane set while it runs.
template <int W>
struct SampleLaneRegs {
  using L = lanes::Lanes<W>;
  using F = typename L::Float;
  using D = typename L::Double;
  using A = typename L::Address;
  static constexpr int kHalf = W / 2;

  explicit SampleLaneRegs(const SampleLaneSet<W>& set)
      : edge_lo(L::load_double(set.edge)),
        edge_hi(L::load_double(set.edge + kHalf)),
        before_lo(L::index_base(set.src, -1)),
        before_hi(L::index_base(set.src + kHalf, -1)),
        step_lo(L::load_double(set.step)),
        step_hi(L::load_double(set.step + kHalf)),
        c(L::load(set.coeff)),
        filtered(lanes::as_float(L::load_int(set.filtered))),
        p_lo(L::load_double(set.p)),
        p_hi(L::load_double(set.p + kHalf)),
        s1(L::load(set.s1)),
        s2(L::load(set.s2)) {}

  void keep(SampleLaneSet<W>& set) const {
    L::store_double(set.p, p_lo);
    L::store_double(set.p + kHalf, p_hi);
    L::store(set.s1, s1);
    L::store(set.s2, s2);
  }

  // What one step of every lane reads: the four neighbours of its position
  // and the fraction t between y0 and y1.
  struct Reads {
    F ym1;
    F y0;
    F y1;
    F y2;
    F t;
  };

  // The reads of the next K steps. The whole part of a position is the
  // index of y0, exactly the scalar truncation. Away from both ends of every
  // region, a lane's four neighbours are one load; positions never fall, so
  // the first and last step tell for all.
  template <int K>
  [[gnu::always_inline]] inline void read(const SampleLaneSet<W>& set, Reads* r) {
    using namespace lanes;
    const D first_lo = p_lo;
    const D first_hi = p_hi;
    const D one = L::splat_double(1.0);
    A at_lo[K];
    A at_hi[K];
    D inside{};
    for (int k = 0; k < K; ++k) {
      const D w_lo = whole_part(p_lo);
      const D w_hi = whole_part(p_hi);
      r[k].t = L::join(to_float(sub(p_lo, w_lo)), to_float(sub(p_hi, w_hi)));
      at_lo[k] = index_address(before_lo, w_lo);
      at_hi[k] = index_address(before_hi, w_hi);
      if (k == 0) inside = bit_and(greater_equal(w_lo, one), greater_equal(w_hi, one));
      if (k == K - 1) {
        inside = bit_and(inside, bit_and(less_equal(w_lo, edge_lo), less_equal(w_hi, edge_hi)));
      }
      p_lo = add(p_lo, step_lo);
      p_hi = add(p_hi, step_hi);
    }
    if (all_lanes(inside)) [[likely]] {
      for (int k = 0; k < K; ++k) {
        alignas(32) const float* from[W];
        L::store_addresses(from, at_lo[k]);
        L::store_addresses(from + kHalf, at_hi[k]);
        L::load_quads(from, r[k].ym1, r[k].y0, r[k].y1, r[k].y2);
      }
      return;
    }
    // Near an end: reads before the start give 0, those past the last
    // sample repeat it.
    D q_lo = first_lo;
    D q_hi = first_hi;
    for (int k = 0; k < K; ++k) {
      alignas(32) double w[W];
      L::store_double(w, whole_part(q_lo));
      L::store_double(w + kHalf, whole_part(q_hi));
      q_lo = add(q_lo, step_lo);
      q_hi = add(q_hi, step_hi);
      alignas(32) float m1[W];
      alignas(32) float n0[W];
      alignas(32) float n1[W];
      alignas(32) float n2[W];
      for (int l = 0; l < W; ++l) {
        const float* src = set.src[l];
        const auto a = static_cast<std::int32_t>(w[l]);
        const std::int32_t last = set.last[l];
        m1[l] = a != 0 ? src[a - 1] : 0.0f;
        n0[l] = src[a];
        n1[l] = src[a + 1];
        n2[l] = src[a + 2 < last ? a + 2 : last];
      }
      r[k].ym1 = L::load(m1);
      r[k].y0 = L::load(n0);
      r[k].y1 = L::load(n1);
      r[k].y2 = L::load(n2);
    }
  }

  // The voice of a step from its reads: per lane exactly interpolate() and
  // the two one-poles of run_sample(); the voice of lanes not filtered is
  // the cubic. kFilter: which lanes go through the filter (lanes that do
  // not are idle when it says all, and their voice is never read).
  template <SampleFilters kFilter>
  [[gnu::always_inline]] inline F voice(const Reads& r) {
    using namespace lanes;
    const F a = sub(add(mul(L::splat(3.0f), sub(r.y0, r.y1)), r.y2), r.ym1);
    const F b = sub(add(sub(mul(L::splat(2.0f), r.ym1), mul(L::splat(5.0f), r.y0)),
                        mul(L::splat(4.0f), r.y1)),
                    r.y2);
    const F inner = add(sub(r.y1, r.ym1), mul(r.t, add(b, mul(r.t, a))));
    const F v = add(r.y0, mul(mul(L::splat(0.5f), r.t), inner));
    if constexpr (kFilter == SampleFilters::kNone) return v;
    s1 = add(s1, mul(sub(v, s1), c));
    s2 = add(s2, mul(sub(s1, s2), c));
    if constexpr (kFilter == SampleFilters::kAll) return s2;
    return select(filtered, s2, v);
  }

  const D edge_lo;
  const D edge_hi;
  const A before_lo;  // index_base() of the float before each region
  const A before_hi;
  const D step_lo;
  const D step_hi;
  const F c;
  const F filtered;
  D p_lo;
  D p_hi;
  F s1;
  F s2;
};

// Runs `steps` steps of every lane, writing each lane's voice from its row
// pointer on; positions and filter states are kept for the next call.
template <int W, SampleFilters kFilter>
inline void run_sample_lanes(SampleLaneSet<W>& set, std::uint64_t steps) {
  using L = lanes::Lanes<W>;
  using F = typename L::Float;
  SampleLaneRegs<W> regs(set);
  // The reads of a stretch of steps first, then their voices: each pass a
  // short chain per step, so that many steps are in flight at once.
  constexpr std::uint64_t kStretch = 32;
  typename SampleLaneRegs<W>::Reads reads[kStretch];
  std::uint64_t n = 0;
  while (n < steps) {
    // Four steps at a time, so that each lane's row takes four floats at once.
    const std::uint64_t stretch = std::min(kStretch, (steps - n) / 4 * 4);
    if (stretch == 0) break;
    for (std::uint64_t k = 0; k < stretch; k += 4) regs.template read<4>(set, reads + k);
    for (std::uint64_t k = 0; k < stretch; k += 4, n += 4) {
      float* at[W];
      for (int l = 0; l < W; ++l) at[l] = set.row[l] + n;
      const F v0 = regs.template voice<kFilter>(reads[k]);
      const F v1 = regs.template voice<kFilter>(reads[k + 1]);
      const F v2 = regs.template voice<kFilter>(reads[k + 2]);
      const F v3 = regs.template voice<kFilter>(reads[k + 3]);
      L::store_quads(at, v0, v1, v2, v3);
    }
  }
  for (; n < steps; ++n) {
    regs.template read<1>(set, reads);
    alignas(32) float out[W];
    L::store(out, regs.template voice<kFilter>(reads[0]));
    for (int l = 0; l < W; ++l) set.row[l][n] = out[l];
  }
  regs.keep(set);
}

// Voices `count` notes into their rows, keeping all W lanes busy: a lane
// whose note ends takes the next. Idle lanes write into `idle_row`, which
// holds as many floats as the longest note has steps.
template <int W>
inline void voice_sample_lanes(const LaneNote* notes, std::size_t count, float* idle_row) {
  // An idle lane reads silence from inside, so the one-load reads go on.
  static constexpr float kSilence[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  SampleLaneSet<W> set;
  bool busy[W];
  std::size_t next = 0;
  auto fill = [&](std::size_t l) -> std::uint64_t {
    if (next == count) {
      // Stands still on silence, writes where nobody looks; the filter
      // states stay 0, so no subnormal arithmetic either.
      busy[l] = false;
      set.src[l] = kSilence;
      set.last[l] = 3;
      set.edge[l] = 1.0;
      set.row[l] = idle_row;
      set.p[l] = 1.0;
      set.step[l] = 0.0;
      set.s1[l] = 0.0f;
      set.s2[l] = 0.0f;
      set.coeff[l] = 0.0f;
      set.filtered[l] = 0;
      return 0;
    }
    const LaneNote& note = notes[next++];
    busy[l] = true;
    set.src[l] = note.src;
    set.last[l] = note.last;
    set.edge[l] = static_cast<double>(note.last - 2);
    set.row[l] = note.row;
    set.p[l] = note.p;
    set.step[l] = note.step;
    set.s1[l] = note.s1;
    set.s2[l] = note.s2;
    set.coeff[l] = note.coeff;
    set.filtered[l] = note.filtered ? -1 : 0;
    return note.steps;
  };
  auto run = [&](std::uint64_t steps) {
    // A filter no busy lane takes, or a choice every busy lane makes the
    // same way, is left out of the steps.
    int filters = 0;
    int busy_lanes = 0;
    for (int l = 0; l < W; ++l) {
      busy_lanes += busy[l] ? 1 : 0;
      filters += busy[l] && set.filtered[l] != 0 ? 1 : 0;
    }
    if (filters == 0) {
      run_sample_lanes<W, SampleFilters::kNone>(set, steps);
    } else if (filters == busy_lanes) {
      run_sample_lanes<W, SampleFilters::kAll>(set, steps);
    } else {
      run_sample_lanes<W, SampleFilters::kSome>(set, steps);
    }
    for (int l = 0; l < W; ++l) {
      if (busy[l]) set.row[l] += steps;
    }
  };
  keep_lanes_busy<W>(fill, run);
}

// Adds frames of a voiced row before its fade into a stereo buffer and,
// with kSend, the send bus: out += gain * v, send += (gain * v) * amount,
// W/2 frames a register. Returns how many leading frames that was.
template <int W, bool kSend>
inline std::size_t add_sample_row(const float* row, std::size_t frames, float gain_l,
                                  float gain_r, float amount, float* out, float* send) {
  using namespace lanes;
  using L = Lanes<W>;
  using F = typename L::Float;
  constexpr std::size_t kFrames = W / 2;
  const F gains = L::splat_pairs(gain_l, gain_r);
  const F amounts = L::splat(amount);
  std::size_t j = 0;
  for (; j + kFrames <= frames; j += kFrames) {
    const F v = mul(gains, L::load_pairs(row + j));
    float* o = out + 2 * j;
    L::store(o, add(L::load(o), v));
    if constexpr (kSend) {
      float* s = send + 2 * j;
      L::store(s, add(L::load(s), mul(v, amounts)));
    }
  }
  return j;
}

}  // namespace
#endif

namespace {

// add_sample_row() of all `frames`, W lanes then narrower ones, the rest one
// by one; send may be null.
template <int W>
inline void add_sample_row_all(const float* row, std::size_t frames, float gain_l, float gain_r,
                               float amount, float* out, float* send) {
  std::size_t j = 0;
#if TARVOKU_LANE_OPS
  if constexpr (W >= 4) {
    j = send != nullptr ? add_sample_row<W, true>(row, frames, gain_l, gain_r, amount, out, send)
                        : add_sample_row<W, false>(row, frames, gain_l, gain_r, amount, out, send);
    if constexpr (W > 4) {
      add_sample_row_all<W / 2>(row + j, frames - j, gain_l, gain_r, amount, out + 2 * j,
                                send != nullptr ? send + 2 * j : nullptr);
      return;
    }
  }
#endif
  for (; j < frames; ++j) {
    const float vl = gain_l * row[j];
    const float vr = gain_r * row[j];
    out[2 * j] += vl;
    out[2 * j + 1] += vr;
    if (send != nullptr) {
      send[2 * j] += vl * amount;
      send[2 * j + 1] += vr * amount;
    }
  }
}

}  // namespace
}  // namespace tarvoku::detail
