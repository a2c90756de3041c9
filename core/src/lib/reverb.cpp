// The reverb of the mixdown.
#include "reverb.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "mixdown.h"
#include "voice_kernels.h"

namespace tarvoku {
namespace detail {

ReverbChannel make_reverb_channel(int channel, float sample_rate, float reverb_time,
                                  float damping) {
  ReverbChannel rv;
  for (std::size_t k = 0; k < kCombs; ++k) {
    const float ms = kCombMs[k] + 0.9f * static_cast<float>(channel);
    const std::uint64_t l = to_count((ms * sample_rate) / 1000.0f);
    rv.length[k] = static_cast<std::size_t>(std::max<std::uint64_t>(l, 1));
    rv.feedback[k] =
        std::pow(10.0f, (-3.0f * static_cast<float>(l)) / (sample_rate * reverb_time));
  }
  // A line needs at least one slot; only absurdly low rates would make one shorter.
  rv.length[kCombs] = std::max<std::uint64_t>(to_count(0.0051f * sample_rate), 1);
  rv.length[kCombs + 1] = std::max<std::uint64_t>(to_count(0.0017f * sample_rate), 1);
  std::size_t total = 0;
  for (std::size_t len : rv.length) total += len;
  rv.storage.assign(total, 0.0f);
  std::size_t at = 0;
  for (std::size_t k = 0; k < kLines; ++k) {
    rv.line[k] = rv.storage.data() + at;
    at += rv.length[k];
  }
  rv.damping = damping;
  rv.predelay = to_count(0.018f * sample_rate);
  return rv;
}

namespace {

[[gnu::always_inline]] inline float allpass(float* slot, float input) {
  const float b = *slot;
  const float v = input + 0.6f * b;
  *slot = v;
  return b - 0.6f * v;
}

// Four consecutive floats of a channel of an interleaved buffer, and back.
// Float by float: the other channel's floats may be written meanwhile by
// the other channel's thread.
[[gnu::always_inline]] inline __m128 load_strided(const float* p) {
  return _mm_setr_ps(p[0], p[2], p[4], p[6]);
}

[[gnu::always_inline]] inline void store_strided(float* p, __m128 v) {
  _mm_store_ss(p, v);
  _mm_store_ss(p + 2, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
  _mm_store_ss(p + 4, _mm_movehl_ps(v, v));
  _mm_store_ss(p + 6, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
}

// Combs kFrom .. kTo - 1 in lanes, four combs to a register, each lane doing
// exactly comb_bank's operations for its comb; with kAllpasses the
// all-passes follow, as in the second half. Within a block no line wraps, so
// every slot a block reads was written before the block began: four frames
// of a line load as one register and are transposed to four frames of four
// combs, and the outputs go back the same way. The comb outputs of a frame
// are summed in comb order, one register holding four frames' sums.
template <std::size_t kFrom, std::size_t kTo, bool kAllpasses>
void run_reverb_lanes(ReverbChannel& rv, const float* send, float* out, std::size_t frames,
                      const Progress* first_half, Progress* done, const std::atomic<bool>* stop) {
  static_assert(kFrom % 4 == 0 && kTo % 4 == 0 && kFrom < kTo && kTo <= kCombs);
  constexpr std::size_t kGroups = (kTo - kFrom) / 4;
  constexpr std::size_t kLast = kAllpasses ? kLines : kTo;
  __m128 state[kGroups];
  __m128 feedback[kGroups];
  for (std::size_t g = 0; g < kGroups; ++g) {
    state[g] = _mm_loadu_ps(rv.state.data() + kFrom + 4 * g);
    feedback[g] = _mm_loadu_ps(rv.feedback.data() + kFrom + 4 * g);
  }
  const __m128 damping = _mm_set1_ps(rv.damping);
  const __m128 gain = _mm_set1_ps(0.18f);
  const __m128 ap_gain = _mm_set1_ps(0.6f);
  std::array<float*, kLines> base{};
  std::size_t n = 0;
  std::size_t published = 0;
  while (n < frames) {
    std::size_t block = std::min(frames - n, kReverbBlock);
    for (std::size_t k = kFrom; k < kLast; ++k) block = std::min(block, rv.length[k] - rv.index[k]);
    const bool has_input = n >= rv.predelay;
    if (!has_input) block = std::min(block, rv.predelay - n);
    for (std::size_t k = kFrom; k < kLast; ++k) base[k] = rv.line[k] + rv.index[k];
    const float* in = has_input ? send + 2 * (n - rv.predelay) : nullptr;
    float* o = out + 2 * n;
    if (first_half != nullptr) first_half->await(n + block);
    [[maybe_unused]] alignas(16) std::array<float, kReverbBlock> u;
    std::size_t b = 0;
    for (; b + 4 <= block; b += 4) {
      const __m128 x = has_input ? load_strided(in + 2 * b) : _mm_setzero_ps();
      __m128 sum = kFrom == 0 ? _mm_setzero_ps() : load_strided(o + 2 * b);
      for (std::size_t g = 0; g < kGroups; ++g) {
        float* const p0 = base[kFrom + 4 * g] + b;
        float* const p1 = base[kFrom + 4 * g + 1] + b;
        float* const p2 = base[kFrom + 4 * g + 2] + b;
        float* const p3 = base[kFrom + 4 * g + 3] + b;
        __m128 y0 = _mm_loadu_ps(p0);
        __m128 y1 = _mm_loadu_ps(p1);
        __m128 y2 = _mm_loadu_ps(p2);
        __m128 y3 = _mm_loadu_ps(p3);
        sum = _mm_add_ps(sum, y0);
        sum = _mm_add_ps(sum, y1);
        sum = _mm_add_ps(sum, y2);
        sum = _mm_add_ps(sum, y3);
        _MM_TRANSPOSE4_PS(y0, y1, y2, y3);  // now frame by frame
        __m128 w[4];
        const __m128 y[4] = {y0, y1, y2, y3};
        for (int j = 0; j < 4; ++j) {
          state[g] = _mm_add_ps(state[g], _mm_mul_ps(_mm_sub_ps(y[j], state[g]), damping));
          w[j] = _mm_mul_ps(state[g], feedback[g]);
        }
        // Back to comb by comb, where every comb adds the same four inputs.
        _MM_TRANSPOSE4_PS(w[0], w[1], w[2], w[3]);
        _mm_storeu_ps(p0, _mm_add_ps(w[0], x));
        _mm_storeu_ps(p1, _mm_add_ps(w[1], x));
        _mm_storeu_ps(p2, _mm_add_ps(w[2], x));
        _mm_storeu_ps(p3, _mm_add_ps(w[3], x));
      }
      if constexpr (kAllpasses) _mm_store_ps(u.data() + b, _mm_mul_ps(gain, sum));
      else store_strided(o + 2 * b, sum);
    }
    for (; b < block; ++b) {
      const __m128 x = _mm_set1_ps(has_input ? in[2 * b] : 0.0f);
      float sum = kFrom == 0 ? 0.0f : o[2 * b];
      for (std::size_t g = 0; g < kGroups; ++g) {
        float* const p0 = base[kFrom + 4 * g] + b;
        float* const p1 = base[kFrom + 4 * g + 1] + b;
        float* const p2 = base[kFrom + 4 * g + 2] + b;
        float* const p3 = base[kFrom + 4 * g + 3] + b;
        const float y0 = *p0;
        const float y1 = *p1;
        const float y2 = *p2;
        const float y3 = *p3;
        sum += y0;
        sum += y1;
        sum += y2;
        sum += y3;
        const __m128 y = _mm_setr_ps(y0, y1, y2, y3);
        state[g] = _mm_add_ps(state[g], _mm_mul_ps(_mm_sub_ps(y, state[g]), damping));
        const __m128 w = _mm_add_ps(_mm_mul_ps(state[g], feedback[g]), x);
        _mm_store_ss(p0, w);
        _mm_store_ss(p1, _mm_shuffle_ps(w, w, _MM_SHUFFLE(1, 1, 1, 1)));
        _mm_store_ss(p2, _mm_movehl_ps(w, w));
        _mm_store_ss(p3, _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 3, 3)));
      }
      if constexpr (kAllpasses) u[b] = 0.18f * sum;
      else o[2 * b] = sum;
    }
    if constexpr (kAllpasses) {
      // No slot is read twice within a block either: four frames at a time.
      float* const a0 = base[kCombs];
      float* const a1 = base[kCombs + 1];
      b = 0;
      for (; b + 4 <= block; b += 4) {
        const __m128 b0 = _mm_loadu_ps(a0 + b);
        const __m128 v0 = _mm_add_ps(_mm_load_ps(u.data() + b), _mm_mul_ps(ap_gain, b0));
        _mm_storeu_ps(a0 + b, v0);
        const __m128 b1 = _mm_loadu_ps(a1 + b);
        const __m128 v1 =
            _mm_add_ps(_mm_sub_ps(b0, _mm_mul_ps(ap_gain, v0)), _mm_mul_ps(ap_gain, b1));
        _mm_storeu_ps(a1 + b, v1);
        store_strided(o + 2 * b, _mm_sub_ps(b1, _mm_mul_ps(ap_gain, v1)));
      }
      for (; b < block; ++b) o[2 * b] = allpass(a1 + b, allpass(a0 + b, u[b]));
    }
    for (std::size_t k = kFrom; k < kLast; ++k) {
      rv.index[k] += block;
      if (rv.index[k] == rv.length[k]) rv.index[k] = 0;
    }
    n += block;
    if (done != nullptr && (n - published >= kProgressFrames || n == frames)) {
      published = n;
      done->publish(n);
      if (give_up(stop, done, frames)) return;
    }
  }
  for (std::size_t g = 0; g < kGroups; ++g) _mm_storeu_ps(rv.state.data() + kFrom + 4 * g, state[g]);
}

}  // namespace

void run_reverb_first_half(ReverbChannel& rv, const float* send, float* out, std::size_t frames,
                           Progress* done, const std::atomic<bool>* stop) {
  run_reverb_lanes<0, 4, false>(rv, send, out, frames, nullptr, done, stop);
}

void run_reverb_second_half(ReverbChannel& rv, const float* send, float* out, std::size_t frames,
                            const Progress* first_half, Progress* done,
                            const std::atomic<bool>* stop) {
  run_reverb_lanes<4, kCombs, true>(rv, send, out, frames, first_half, done, stop);
}

}  // namespace detail

void render_reverb_channel(std::span<const float> send, std::span<float> out, int channel,
                           std::uint64_t loop_frames, float sample_rate, float reverb_time,
                           float damping) {
  const std::size_t frames = std::min<std::size_t>(
      {static_cast<std::size_t>(loop_frames), send.size() / 2, out.size() / 2});
  detail::ReverbChannel rv = detail::make_reverb_channel(channel, sample_rate, reverb_time, damping);
  detail::run_reverb_first_half(rv, send.data() + channel, out.data() + channel, frames, nullptr,
                                nullptr);
  detail::run_reverb_second_half(rv, send.data() + channel, out.data() + channel, frames, nullptr,
                                 nullptr, nullptr);
}

std::vector<float> render_reverb(std::span<const float> send, std::uint64_t loop_frames,
                                 float sample_rate, float reverb_time, float damping) {
  // As long as send and zeroed, so frames past the loop stay silent.
  std::vector<float> out(send.size(), 0.0f);
  for (int c = 0; c < 2; ++c) {
    render_reverb_channel(send, out, c, loop_frames, sample_rate, reverb_time, damping);
  }
  return out;
}

}  // namespace tarvoku
