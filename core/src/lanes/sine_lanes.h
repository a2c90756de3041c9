// The sine bass's frames in lanes, a block at a time. Its phase is one long
// chain and stays scalar; what lies around it (the envelope's divisions,
// the products, the saturation, the adds into the stem) goes W frames side
// by side, each lane doing exactly the scalar frame's operations (run_sine()
// in synth_voices.cpp) in their order. Between these two passes the block's
// exp and sin run in lanes of their own (float_function_lanes.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "lanes/lane_ops.h"
#include "lanes/tanh_lanes.h"

namespace tarvoku::detail {

inline constexpr std::size_t kSineBlock = 256;

// One block of a note's frames and what the passes leave for the next. A
// plain aggregate: the eight-lane unit only reads and writes its fields.
struct SineBlock {
  float rate;
  float seconds;
  float end_ramp;
  float drive;
  float drive_norm;
  float gain;
  std::int32_t n;      // the note's frames; below 2^31, as are all j here
  std::int32_t first;  // the note frame of x[0]
  // Every frame of the block lies past the attack and before the end fade:
  // its ramp and attack are exactly 1, which leave a product unchanged, so
  // they are neither worked out nor applied.
  bool body;
  float x[kSineBlock];  // (-2 t) / seconds, then its exp
  float y[kSineBlock];  // 2 pi phase, then its sine
  float ramp[kSineBlock];    // min((n - j) / end_ramp, 1)
  float attack[kSineBlock];  // min(t / 0.002, 1)
};

#if TARVOKU_LANE_OPS

// In an anonymous namespace for the reason given in lane_ops.h.
namespace {

namespace sine_lane_steps {

using namespace lanes;

// std::min(x, 1.0f): 1 when 1 < x, else x (NaN too).
template <class F>
[[gnu::always_inline]] inline F at_most_one(F x, F one) {
  return select(less(one, x), one, x);
}

}  // namespace sine_lane_steps

// Frames [i, count) of the block up to the exp and sin calls, in whole
// registers: the envelope's parts, and exp's argument in x. Returns where it
// stopped.
template <int W, bool kBody>
inline std::size_t sine_envelope_lanes(SineBlock& b, std::size_t i, std::size_t count) {
  using namespace sine_lane_steps;
  using L = Lanes<W>;
  using F = typename L::Float;
  using I = typename L::Int;
  const F one = L::splat(1.0f);
  const F rate = L::splat(b.rate);
  const F seconds = L::splat(b.seconds);
  const F end_ramp = L::splat(b.end_ramp);
  const I n = L::splat_int(b.n);
  alignas(4 * W) std::int32_t steps[W];
  for (int l = 0; l < W; ++l) steps[l] = l;
  const I lane_step = as_int(L::load(reinterpret_cast<const float*>(steps)));
  for (; i + W <= count; i += W) {
    const I j = add(L::splat_int(b.first + static_cast<std::int32_t>(i)), lane_step);
    const F t = div(to_float(j), rate);
    L::store(b.x + i, div(mul(L::splat(-2.0f), t), seconds));
    if constexpr (!kBody) {
      L::store(b.ramp + i, at_most_one(div(to_float(sub(n, j)), end_ramp), one));
      L::store(b.attack + i, at_most_one(div(t, L::splat(0.002f)), one));
    }
  }
  return i;
}

// Frames [i, count) of the block from the exp and sin results in x and y, in
// whole registers: adds (tanh(driven) / drive_norm) * gain into both
// channels of frame i of out (the block's first frame). Returns where it
// stopped.
template <int W, bool kBody>
inline std::size_t sine_finish_lanes(const SineBlock& b, std::size_t i, std::size_t count,
                                     float* out) {
  using namespace lanes;
  using L = Lanes<W>;
  using F = typename L::Float;
  const F drive = L::splat(b.drive);
  const F norm = L::splat(b.drive_norm);
  const F gain = L::splat(b.gain);
  for (; i + W <= count; i += W) {
    F a = L::load(b.x + i);
    if constexpr (!kBody) a = mul(mul(a, L::load(b.ramp + i)), L::load(b.attack + i));
    const F driven = mul(mul(L::load(b.y + i), a), drive);
    add_to_both_channels(out + 2 * i, mul(div(tanh_lanes<W>(driven), norm), gain));
  }
  return i;
}

}  // namespace

#endif

namespace {

// The block's frames [0, count) up to the library's calls: W lanes, then
// four, then one by one, each frame's operations those of the lanes.
template <int W, bool kBody>
inline void sine_envelope_all(SineBlock& b, std::size_t count) {
  std::size_t i = 0;
#if TARVOKU_LANE_OPS
  if constexpr (W >= 4) i = sine_envelope_lanes<W, kBody>(b, i, count);
  if constexpr (W > 4) i = sine_envelope_lanes<4, kBody>(b, i, count);
#endif
  for (; i < count; ++i) {
    const std::int32_t j = b.first + static_cast<std::int32_t>(i);
    const float t = static_cast<float>(j) / b.rate;
    b.x[i] = (-2.0f * t) / b.seconds;
    if constexpr (kBody) continue;
    const float ramp = static_cast<float>(b.n - j) / b.end_ramp;
    const float attack = t / 0.002f;
    b.ramp[i] = 1.0f < ramp ? 1.0f : ramp;
    b.attack[i] = 1.0f < attack ? 1.0f : attack;
  }
}

// The block's frames [0, count) from the library's results, added into both
// channels of out (the block's first frame).
template <int W, bool kBody>
inline void sine_finish_all(const SineBlock& b, std::size_t count, float* out) {
  std::size_t i = 0;
#if TARVOKU_LANE_OPS
  if constexpr (W >= 4) i = sine_finish_lanes<W, kBody>(b, i, count, out);
  if constexpr (W > 4) i = sine_finish_lanes<4, kBody>(b, i, count, out);
#endif
  for (; i < count; ++i) {
    const float a = kBody ? b.x[i] : (b.x[i] * b.ramp[i]) * b.attack[i];
    const float driven = (b.y[i] * a) * b.drive;
    const float y = (tanh_float(driven) / b.drive_norm) * b.gain;
    out[2 * i] += y;
    out[2 * i + 1] += y;
  }
}

template <int W>
inline void sine_envelope_all(SineBlock& b, std::size_t count) {
  if (b.body) sine_envelope_all<W, true>(b, count);
  else sine_envelope_all<W, false>(b, count);
}
template <int W>
inline void sine_finish_all(const SineBlock& b, std::size_t count, float* out) {
  if (b.body) sine_finish_all<W, true>(b, count, out);
  else sine_finish_all<W, false>(b, count, out);
}

}  // namespace

}  // namespace tarvoku::detail
