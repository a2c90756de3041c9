// The mixdown's level step in W lanes (lane_ops.h), for the four-lane unit
// (lane_kernels.cpp) and the eight-lane one (lanes/avx2): per float the
// loudness gain, the ducking envelope, the width and the flush of
// subnormals, each exactly as the steps one after another do it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lanes/lane_ops.h"

namespace tarvoku::detail {
namespace {

namespace level_lane_steps {

// flush_subnormals() of one float, on its bits: a subnormal keeps its sign.
inline float flush_subnormal(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const std::uint32_t m = bits & 0x7fffffffu;
  if (m != 0 && m < 0x00800000u) bits &= 0x80000000u;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Frames [f, end) one by one.
template <bool kScaled, bool kDucked, bool kFlush>
void level_plain(float* stem, const float* env, std::size_t f, std::size_t end, float gain,
                 float width) {
  for (; f < end; ++f) {
    float l = stem[2 * f];
    float r = stem[2 * f + 1];
    if constexpr (kScaled) {
      l *= gain;
      r *= gain;
    }
    if constexpr (kDucked) {
      l *= env[f];
      r *= env[f];
      const float mid = (l + r) * 0.5f;
      const float side = ((l - r) * 0.5f) * width;
      l = mid + side;
      r = mid - side;
    }
    if constexpr (kFlush) {
      l = flush_subnormal(l);
      r = flush_subnormal(r);
    }
    stem[2 * f] = l;
    stem[2 * f + 1] = r;
  }
}

#if TARVOKU_LANE_OPS

// flush_subnormal() of each lane.
template <int W>
inline typename lanes::Lanes<W>::Float flush_subnormal_lanes(typename lanes::Lanes<W>::Float v) {
  using namespace lanes;
  using L = Lanes<W>;
  const typename L::Int magnitude = L::splat_int(0x7fffffff);
  const typename L::Int bits = as_int(v);
  const typename L::Int m = bit_and(bits, magnitude);
  const typename L::Int sub =
      and_not(equal(m, L::splat_int(0)), less(m, L::splat_int(0x00800000)));
  return as_float(and_not(bit_and(sub, magnitude), bits));
}

// W / 2 frames (l0 r0 l1 r1 ...) per register, then the rest one by one.
template <int W, bool kScaled, bool kDucked, bool kFlush>
void level_lanes(float* stem, const float* env, std::size_t f, std::size_t end, float gain,
                 float width) {
  using namespace lanes;
  using L = Lanes<W>;
  using F = typename L::Float;
  constexpr std::size_t kFrames = W / 2;
  const F g = L::splat(gain);
  const F half = L::splat(0.5f);
  const F w = L::splat(width);
  for (; f + kFrames <= end; f += kFrames) {
    float* x = stem + 2 * f;
    F v = L::load(x);
    if constexpr (kScaled) v = mul(v, g);
    if constexpr (kDucked) {
      v = mul(v, L::load_pairs(env + f));
      const F left = even_lanes_twice(v);
      const F right = odd_lanes_twice(v);
      const F mid = mul(add(left, right), half);
      const F side = mul(mul(sub(left, right), half), w);
      // The even lanes of the sum are the left channels, the odd ones of
      // the difference the right.
      v = even_odd(add(mid, side), sub(mid, side));
    }
    if constexpr (kFlush) v = flush_subnormal_lanes<W>(v);
    L::store(x, v);
  }
  level_plain<kScaled, kDucked, kFlush>(stem, env, f, end, gain, width);
}

#endif

template <int W, bool kScaled, bool kDucked, bool kFlush>
void level_any(float* stem, const float* env, std::size_t begin, std::size_t end, float gain,
               float width) {
#if TARVOKU_LANE_OPS
  if constexpr (W >= 4) {
    level_lanes<W, kScaled, kDucked, kFlush>(stem, env, begin, end, gain, width);
    return;
  }
#endif
  level_plain<kScaled, kDucked, kFlush>(stem, env, begin, end, gain, width);
}

}  // namespace level_lane_steps

// The level step over frames [begin, end) of an interleaved stem
// (LaneKernels::level_frames), each choice of steps a loop of its own.
template <int W>
void level_frames_in_lanes(float* stem, const float* env, std::size_t begin, std::size_t end,
                           bool scaled, float gain, bool ducked, float width, bool flush) {
  using namespace level_lane_steps;
  using Loop = void (*)(float*, const float*, std::size_t, std::size_t, float, float);
  constexpr Loop kLoops[8] = {
      level_any<W, false, false, false>, level_any<W, false, false, true>,
      level_any<W, false, true, false>,  level_any<W, false, true, true>,
      level_any<W, true, false, false>,  level_any<W, true, false, true>,
      level_any<W, true, true, false>,   level_any<W, true, true, true>,
  };
  kLoops[(scaled ? 4 : 0) + (ducked ? 2 : 0) + (flush ? 1 : 0)](stem, env, begin, end, gain,
                                                                width);
}

}  // namespace
}  // namespace tarvoku::detail
