// The reverb's combs and all-passes in W lanes (lane_ops.h), W combs of a
// channel to a register, for the four-lane unit (reverb.cpp) and the
// eight-lane one (lanes/avx2). Per comb and per frame the operations of
// the frame-by-frame reverb, in its order, so every width gives the same bits.
#pragma once

#include <cstddef>

#include "lanes/lane_ops.h"
#include "lanes/reverb_lines.h"

namespace tarvoku::detail {
namespace {

namespace reverb_lane_steps {

// Not std::min: nothing shared with other units may be built here (lane_ops.h).
inline std::size_t smaller(std::size_t a, std::size_t b) { return b < a ? b : a; }

inline float allpass(float* slot, float input) {
  const float b = *slot;
  const float v = input + 0.6f * b;
  *slot = v;
  return b - 0.6f * v;
}

}  // namespace reverb_lane_steps

// reverb_frames() one frame and one comb at a time, for builds without
// lanes: per comb and per frame the same operations in the same order.
template <std::size_t kFrom, std::size_t kTo, bool kAllpasses>
void reverb_frames_plain(const ReverbLines& rv, const float* send, float* out, std::size_t n,
                         std::size_t end) {
  using reverb_lane_steps::allpass;
  for (; n < end; ++n) {
    const float x = n >= rv.predelay ? send[2 * (n - rv.predelay)] : 0.0f;
    float sum = kFrom == 0 ? 0.0f : out[2 * n];
    for (std::size_t k = kFrom; k < kTo; ++k) {
      float& slot = rv.line[k][rv.index[k]];
      const float y = slot;
      sum += y;
      rv.state[k] += (y - rv.state[k]) * rv.damping;
      slot = rv.state[k] * rv.feedback[k] + x;
    }
    if constexpr (kAllpasses) {
      out[2 * n] = allpass(rv.line[kCombs + 1] + rv.index[kCombs + 1],
                           allpass(rv.line[kCombs] + rv.index[kCombs], 0.18f * sum));
    } else {
      out[2 * n] = sum;
    }
    const std::size_t last = kAllpasses ? kLines : kTo;
    for (std::size_t k = kFrom < kTo ? kFrom : kCombs; k < last; ++k) {
      if (++rv.index[k] == rv.length[k]) rv.index[k] = 0;
    }
  }
}

#if TARVOKU_LANE_OPS

// Frames [n, end) of combs kFrom .. kTo - 1, W to a register, each lane doing
// its comb's operations; with kAllpasses the all-passes follow (kFrom == kTo:
// the all-passes alone, on the sums the combs left in `out`). Within a block
// no line wraps, so every slot a block reads was written before the block
// began: W frames of a line load as one register and are transposed to W
// frames of W combs, and the outputs go back the same way. The comb outputs of
// a frame are summed in comb order, one register holding W frames' sums;
// combs from 0 start the sums, later ones add to what `out` holds.
template <int W, std::size_t kFrom, std::size_t kTo, bool kAllpasses>
void reverb_frames(const ReverbLines& rv, const float* send, float* out, std::size_t n,
                   std::size_t end) {
  using namespace lanes;
  using namespace reverb_lane_steps;
  using L = Lanes<W>;
  using F = typename L::Float;
  static_assert(kFrom % W == 0 && (kTo - kFrom) % W == 0 && kFrom <= kTo && kTo <= kCombs);
  static_assert(kFrom < kTo || kAllpasses);
  constexpr std::size_t kGroups = (kTo - kFrom) / W;
  constexpr std::size_t kFirst = kFrom < kTo ? kFrom : kCombs;
  constexpr std::size_t kLast = kAllpasses ? kLines : kTo;
  F state[kGroups + 1];
  F feedback[kGroups + 1];
  for (std::size_t g = 0; g < kGroups; ++g) {
    state[g] = L::load(rv.state + kFrom + W * g);
    feedback[g] = L::load(rv.feedback + kFrom + W * g);
  }
  const F damping = L::splat(rv.damping);
  const F gain = L::splat(0.18f);
  const F ap_gain = L::splat(0.6f);
  float* base[kLines] = {};
  alignas(32) float u[kReverbBlock];
  while (n < end) {
    std::size_t block = smaller(end - n, kReverbBlock);
    for (std::size_t k = kFirst; k < kLast; ++k) block = smaller(block, rv.length[k] - rv.index[k]);
    const bool has_input = n >= rv.predelay;
    if (!has_input) block = smaller(block, rv.predelay - n);
    for (std::size_t k = kFirst; k < kLast; ++k) base[k] = rv.line[k] + rv.index[k];
    const float* in = has_input ? send + 2 * (n - rv.predelay) : nullptr;
    float* o = out + 2 * n;
    std::size_t b = 0;
    for (; b + W <= block; b += W) {
      const F x = has_input ? L::load_every_second(in + 2 * b) : L::splat(0.0f);
      F sum = kFrom == 0 ? L::splat(0.0f) : L::load_every_second(o + 2 * b);
      for (std::size_t g = 0; g < kGroups; ++g) {
        float* const* const p = base + kFrom + W * g;
        F y[W];
        for (int j = 0; j < W; ++j) y[j] = L::load(p[j] + b);
        for (int j = 0; j < W; ++j) sum = add(sum, y[j]);
        transpose(y);  // now frame by frame
        for (int j = 0; j < W; ++j) {
          state[g] = add(state[g], mul(sub(y[j], state[g]), damping));
          y[j] = mul(state[g], feedback[g]);
        }
        // Back to comb by comb, where every comb adds the same W inputs.
        transpose(y);
        for (int j = 0; j < W; ++j) L::store(p[j] + b, add(y[j], x));
      }
      if constexpr (kAllpasses) L::store(u + b, mul(gain, sum));
      else L::store_every_second(o + 2 * b, sum);
    }
    for (; b < block; ++b) {
      const F x = L::splat(has_input ? in[2 * b] : 0.0f);
      float sum = kFrom == 0 ? 0.0f : o[2 * b];
      for (std::size_t g = 0; g < kGroups; ++g) {
        float* const* const p = base + kFrom + W * g;
        alignas(32) float lane[W];
        for (int j = 0; j < W; ++j) {
          lane[j] = p[j][b];
          sum += lane[j];
        }
        state[g] = add(state[g], mul(sub(L::load(lane), state[g]), damping));
        L::store(lane, add(mul(state[g], feedback[g]), x));
        for (int j = 0; j < W; ++j) p[j][b] = lane[j];
      }
      if constexpr (kAllpasses) u[b] = 0.18f * sum;
      else o[2 * b] = sum;
    }
    if constexpr (kAllpasses) {
      // No slot is read twice within a block either: W frames at a time.
      float* const a0 = base[kCombs];
      float* const a1 = base[kCombs + 1];
      b = 0;
      for (; b + W <= block; b += W) {
        const F b0 = L::load(a0 + b);
        const F v0 = add(L::load(u + b), mul(ap_gain, b0));
        L::store(a0 + b, v0);
        const F b1 = L::load(a1 + b);
        const F v1 = add(sub(b0, mul(ap_gain, v0)), mul(ap_gain, b1));
        L::store(a1 + b, v1);
        L::store_every_second(o + 2 * b, sub(b1, mul(ap_gain, v1)));
      }
      for (; b < block; ++b) o[2 * b] = allpass(a1 + b, allpass(a0 + b, u[b]));
    }
    for (std::size_t k = kFirst; k < kLast; ++k) {
      rv.index[k] += block;
      if (rv.index[k] == rv.length[k]) rv.index[k] = 0;
    }
    n += block;
  }
  for (std::size_t g = 0; g < kGroups; ++g) L::store(rv.state + kFrom + W * g, state[g]);
}

#endif

}  // namespace
}  // namespace tarvoku::detail
