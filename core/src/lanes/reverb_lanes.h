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

// reverb_frames_pair() for builds without lanes: one channel after the other.
template <std::size_t kFrom, std::size_t kTo, bool kAllpasses>
void reverb_frames_pair_plain(const ReverbLines* rv, const float* send, float* out,
                              std::size_t n, std::size_t end) {
  for (std::size_t c = 0; c < 2; ++c) {
    reverb_frames_plain<kFrom, kTo, kAllpasses>(rv[c], send + c, out + c, n, end);
  }
}

#if TARVOKU_LANE_OPS

// Frames [n, end) of combs kFrom .. kTo - 1 of C channels, W combs to a
// register, each lane doing its comb's operations; with kAllpasses the
// all-passes follow (kFrom == kTo: the all-passes alone, on the sums the combs
// left in `out`). Channel c has the lines rv[c] and its floats at send + c
// and out + c. Within a block no line wraps, so every slot a block reads was
// written before the block began: W frames of a line load as one register and
// are transposed to W frames of W combs, and the outputs go back the same way.
// The comb outputs of a frame are summed in comb order, one register holding
// W frames' sums; combs from 0 start the sums, later ones add to what `out`
// holds. Channels share nothing: two of them side by side give the processor
// two chains of damping steps to overlap, each in its own order.
template <int W, std::size_t kFrom, std::size_t kTo, bool kAllpasses, std::size_t C>
void reverb_channels(const ReverbLines* const* rv, const float* send, float* out, std::size_t n,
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
  F state[C][kGroups + 1];
  F feedback[C][kGroups + 1];
  F damping[C];
  for (std::size_t c = 0; c < C; ++c) {
    for (std::size_t g = 0; g < kGroups; ++g) {
      state[c][g] = L::load(rv[c]->state + kFrom + W * g);
      feedback[c][g] = L::load(rv[c]->feedback + kFrom + W * g);
    }
    damping[c] = L::splat(rv[c]->damping);
  }
  const F gain = L::splat(0.18f);
  const F ap_gain = L::splat(0.6f);
  float* base[C][kLines] = {};
  const float* in[C] = {};
  float* o[C] = {};
  bool has_input[C] = {};
  alignas(32) float u[C][kReverbBlock];
  while (n < end) {
    std::size_t block = smaller(end - n, kReverbBlock);
    for (std::size_t c = 0; c < C; ++c) {
      for (std::size_t k = kFirst; k < kLast; ++k) {
        block = smaller(block, rv[c]->length[k] - rv[c]->index[k]);
      }
      has_input[c] = n >= rv[c]->predelay;
      if (!has_input[c]) block = smaller(block, rv[c]->predelay - n);
    }
    for (std::size_t c = 0; c < C; ++c) {
      for (std::size_t k = kFirst; k < kLast; ++k) base[c][k] = rv[c]->line[k] + rv[c]->index[k];
      in[c] = has_input[c] ? send + c + 2 * (n - rv[c]->predelay) : nullptr;
      o[c] = out + c + 2 * n;
    }
    std::size_t b = 0;
    for (; b + W <= block; b += W) {
      F x[C];
      F sum[C];
      for (std::size_t c = 0; c < C; ++c) {
        x[c] = has_input[c] ? L::load_every_second(in[c] + 2 * b) : L::splat(0.0f);
        sum[c] = kFrom == 0 ? L::splat(0.0f) : L::load_every_second(o[c] + 2 * b);
      }
      for (std::size_t g = 0; g < kGroups; ++g) {
        F y[C][W];
        for (std::size_t c = 0; c < C; ++c) {
          float* const* const p = base[c] + kFrom + W * g;
          for (int j = 0; j < W; ++j) y[c][j] = L::load(p[j] + b);
          for (int j = 0; j < W; ++j) sum[c] = add(sum[c], y[c][j]);
          transpose(y[c]);  // now frame by frame
        }
        // The channels' steps in turn, so that both chains are in flight.
        for (int j = 0; j < W; ++j) {
          for (std::size_t c = 0; c < C; ++c) {
            state[c][g] = add(state[c][g], mul(sub(y[c][j], state[c][g]), damping[c]));
            y[c][j] = mul(state[c][g], feedback[c][g]);
          }
        }
        // Back to comb by comb, where every comb adds the same W inputs.
        for (std::size_t c = 0; c < C; ++c) {
          float* const* const p = base[c] + kFrom + W * g;
          transpose(y[c]);
          for (int j = 0; j < W; ++j) L::store(p[j] + b, add(y[c][j], x[c]));
        }
      }
      for (std::size_t c = 0; c < C; ++c) {
        if constexpr (kAllpasses) L::store(u[c] + b, mul(gain, sum[c]));
        else L::store_every_second(o[c] + 2 * b, sum[c]);
      }
    }
    for (std::size_t c = 0; c < C; ++c) {
      for (std::size_t t = b; t < block; ++t) {
        const F x = L::splat(has_input[c] ? in[c][2 * t] : 0.0f);
        float sum = kFrom == 0 ? 0.0f : o[c][2 * t];
        for (std::size_t g = 0; g < kGroups; ++g) {
          float* const* const p = base[c] + kFrom + W * g;
          alignas(32) float lane[W];
          for (int j = 0; j < W; ++j) {
            lane[j] = p[j][t];
            sum += lane[j];
          }
          state[c][g] = add(state[c][g], mul(sub(L::load(lane), state[c][g]), damping[c]));
          L::store(lane, add(mul(state[c][g], feedback[c][g]), x));
          for (int j = 0; j < W; ++j) p[j][t] = lane[j];
        }
        if constexpr (kAllpasses) u[c][t] = 0.18f * sum;
        else o[c][2 * t] = sum;
      }
      if constexpr (kAllpasses) {
        // No slot is read twice within a block either: W frames at a time.
        float* const a0 = base[c][kCombs];
        float* const a1 = base[c][kCombs + 1];
        std::size_t t = 0;
        for (; t + W <= block; t += W) {
          const F b0 = L::load(a0 + t);
          const F v0 = add(L::load(u[c] + t), mul(ap_gain, b0));
          L::store(a0 + t, v0);
          const F b1 = L::load(a1 + t);
          const F v1 = add(sub(b0, mul(ap_gain, v0)), mul(ap_gain, b1));
          L::store(a1 + t, v1);
          L::store_every_second(o[c] + 2 * t, sub(b1, mul(ap_gain, v1)));
        }
        for (; t < block; ++t) o[c][2 * t] = allpass(a1 + t, allpass(a0 + t, u[c][t]));
      }
      for (std::size_t k = kFirst; k < kLast; ++k) {
        rv[c]->index[k] += block;
        if (rv[c]->index[k] == rv[c]->length[k]) rv[c]->index[k] = 0;
      }
    }
    n += block;
  }
  for (std::size_t c = 0; c < C; ++c) {
    for (std::size_t g = 0; g < kGroups; ++g) L::store(rv[c]->state + kFrom + W * g, state[c][g]);
  }
}

// One channel.
template <int W, std::size_t kFrom, std::size_t kTo, bool kAllpasses>
void reverb_frames(const ReverbLines& rv, const float* send, float* out, std::size_t n,
                   std::size_t end) {
  const ReverbLines* const one[1] = {&rv};
  reverb_channels<W, kFrom, kTo, kAllpasses, 1>(one, send, out, n, end);
}

// Both channels side by side, rv[c] the lines of channel c.
template <int W, std::size_t kFrom, std::size_t kTo, bool kAllpasses>
void reverb_frames_pair(const ReverbLines* rv, const float* send, float* out, std::size_t n,
                        std::size_t end) {
  const ReverbLines* const both[2] = {&rv[0], &rv[1]};
  reverb_channels<W, kFrom, kTo, kAllpasses, 2>(both, send, out, n, end);
}

#endif

}  // namespace
}  // namespace tarvoku::detail
