// The float-wise steps of the mixdown and the mix of each style.
#include "mix/mix_steps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "tarvoku/subnormals.h"
#include "lanes/lane_ops.h"
#include "lanes/tanh_lanes.h"
#include "maths/float_functions.h"
#include "lanes/lane_kernels.h"
#include "maths/numbers.h"

namespace tarvoku {

namespace {

// Holds the per-style mix settings and the steps that follow the filters: saturation, loudness
// levelling, ducking, stereo width and edge fades. Loudness takes two stages: mean squares per
// chunk, then one gain from all of a stem's chunks, so every chunk must be measured before any
// level work starts. The detail functions work on ranges, so run_mixdown can give separate
// stretches of a stem to its threads. The functions after them take whole buffers.
constexpr auto kMixProfiles = std::to_array<MixProfile>({
    // reverb, damping, drums lp, drums drive, bass drive, music hp, music lp,
    // music drive, voice drive, targets (drums, bass, music, voice), duck depth
    {1.5f, 0.4f, 12000.0f, 2.0f, 1.6f, 130.0f, 7000.0f, 0.0f, 1.8f, -16.5f, -19.5f, -23.0f, -19.5f, 0.3f},
    {1.5f, 0.4f, 18000.0f, 1.5f, 1.6f, 130.0f, 16000.0f, 0.0f, 0.0f, -17.0f, -20.0f, -20.0f, -24.0f, 0.3f},
    {1.5f, 0.4f, 18000.0f, 1.5f, 1.6f, 130.0f, 16000.0f, 0.0f, 0.0f, -17.0f, -19.0f, -20.0f, -24.0f, 0.5f},
    {3.2f, 0.35f, 18000.0f, 1.5f, 1.6f, 130.0f, 16000.0f, 0.0f, 0.0f, -21.0f, -16.5f, -23.0f, -23.0f, 0.2f},
    {2.6f, 0.45f, 18000.0f, 2.4f, 1.6f, 130.0f, 16000.0f, 0.0f, 0.0f, -16.0f, -19.0f, -20.0f, -22.0f, 0.3f},
    {0.8f, 0.6f, 18000.0f, 4.0f, 3.0f, 40.0f, 16000.0f, 5.0f, 1.8f, -16.5f, -17.5f, -20.0f, -21.0f, 0.3f},
    {2.6f, 0.45f, 18000.0f, 1.5f, 1.6f, 130.0f, 16000.0f, 0.0f, 0.0f, -18.5f, -19.5f, -20.5f, -20.5f, 0.2f},
});
// Only the number of rows is checked here. Their order must follow style_index(), which
// mix_profile() uses as the row number.
static_assert(kMixProfiles.size() == kStyleCount, "every style needs a mix profile");

}  // namespace

namespace detail {


#if TARVOKU_LANE_OPS
namespace {

// The mean squares of chunks c .. c + K - 1, each sum one chain of dependent
// adds in its own order, two chunks to a register.
template <std::size_t K>
void mean_squares_side_by_side(const float* data, std::size_t c, double* means) {
  using namespace lanes;
  using L = Lanes<4>;
  const float* p[K];
  for (std::size_t k = 0; k < K; ++k) p[k] = data + (c + k) * kLoudnessChunk;
  // Two chunks share a register, so K must be even.
  L::Double s[K / 2];
  for (L::Double& sum : s) sum = double_pair(0.0, 0.0);
  for (std::size_t i = 0; i < kLoudnessChunk; ++i) {
    for (std::size_t k = 0; k < K / 2; ++k) {
      const L::Double x =
          double_pair(static_cast<double>(p[2 * k][i]), static_cast<double>(p[2 * k + 1][i]));
      s[k] = add(s[k], mul(x, x));
    }
  }
  double sums[K];
  for (std::size_t k = 0; k < K / 2; ++k) L::store_double(sums + 2 * k, s[k]);
  // Results land at the absolute chunk number, so tasks measuring different chunk ranges of one
  // stem can share the array without overlapping.
  for (std::size_t k = 0; k < K; ++k) means[c + k] = sums[k] / static_cast<double>(kLoudnessChunk);
}

}  // namespace
#endif

// The count must not be zero, as the sum is divided by it.
double chunk_mean_square(const float* data, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto x = static_cast<double>(data[i]);
    sum += x * x;
  }
  return sum / static_cast<double>(count);
}

void chunk_mean_squares(const float* data, std::size_t floats, std::size_t first,
                        std::size_t last, double* means) {
  std::size_t c = first;
#if TARVOKU_LANE_OPS
  // Eight chunks, or four, side by side keep the adder busy.
  for (; c + 8 <= last && (c + 8) * kLoudnessChunk <= floats; c += 8) {
    mean_squares_side_by_side<8>(data, c, means);
  }
  for (; c + 4 <= last && (c + 4) * kLoudnessChunk <= floats; c += 4) {
    mean_squares_side_by_side<4>(data, c, means);
  }
#endif
  // Takes what the wide loops leave, including a short last chunk, which is divided by its own
  // length: 20000 floats make three chunks, the last with 20000 - 17640 = 2360 floats. The caller
  // keeps `last` within loudness_chunks(floats), or the unsigned subtraction below would wrap.
  for (; c < last; ++c) {
    const std::size_t at = c * kLoudnessChunk;
    means[c] = chunk_mean_square(data + at, std::min(kLoudnessChunk, floats - at));
  }
}

// Rounds up, so a partial chunk counts: 8820 floats give 1, 8821 give 2, none give 0.
std::size_t loudness_chunks(std::size_t floats) {
  return (floats + kLoudnessChunk - 1) / kLoudnessChunk;
}

bool loudness_gain(std::span<const double> mean_squares, float target_db, float& gain) {
  double sum = 0.0;
  std::size_t counted = 0;
  for (double ms : mean_squares) {
    // Quiet chunks are left out of the average, so pauses in a stem do not push its gain up.
    if (ms > kLoudnessGate) {
      sum += ms;
      ++counted;
    }
  }
  // An empty or wholly quiet stem has no level to scale from; `gain` keeps the caller's value.
  if (counted == 0) return false;
  const auto rms = static_cast<float>(std::sqrt(sum / static_cast<double>(counted)));
  if (rms == 0.0f) return false;
  // Decibels to amplitude, over the measured level: a target of -20 dB is 0.1, so an rms of 0.05
  // gives a gain of 2.
  gain = exp10_float(target_db / 20.0f) / rms;
  return true;
}

float width_of(const StyleProfile& style) { return style.stereo_width + kWidthOffset; }

void fill_duck_envelope(std::span<float> env, std::span<const std::uint64_t> kick_frames,
                        float sample_rate, float depth) {
  const std::uint64_t loop_frames = env.size();
  std::fill(env.begin(), env.end(), 1.0f);
  const std::uint64_t d = to_count(kDuckSeconds * sample_rate);
  const auto df = static_cast<float>(d);
  for (std::uint64_t k : kick_frames) {
    // Must come before the subtraction below, which would wrap for a kick past the loop.
    if (k >= loop_frames) continue;
    // A dip that reaches the loop's end is cut there and does not carry on at its start.
    const std::uint64_t span = std::min(d, loop_frames - k);
    float* at = env.data() + k;
    for (std::uint64_t i = 0; i < span; ++i) {
      // Drops to 1 - depth on the kick, then climbs in a straight line: with depth 0.3, 0.7 at
      // first and 0.85 halfway.
      const float level = 1.0f - ((1.0f - static_cast<float>(i) / df) * depth);
      // Where dips overlap the deeper one wins, so they never multiply and the order of the kicks
      // does not matter.
      at[i] = std::min(at[i], level);
    }
  }
}

void level_frames(float* stem, const float* env, std::size_t begin, std::size_t end, bool scaled,
                  float gain, bool ducked, float width, bool flush) {
  lane_kernels().level_frames(stem, env, begin, end, scaled, gain, ducked, width, flush);
}

std::uint64_t edge_fade_frames(float sample_rate) { return to_count(kEdgeFadeSeconds * sample_rate); }

// The gain depends on the frame's place in the loop, not in the block, so any split into blocks
// gives the same fade. The first and last frames of the loop become zero.
void fade_edge_frames(float* stem, std::uint64_t begin, std::uint64_t end,
                      std::uint64_t loop_frames, std::uint64_t fade) {
  const auto ff = static_cast<float>(fade);
  for (std::uint64_t f = begin; f < std::min(end, fade); ++f) {
    const float g = static_cast<float>(f) / ff;
    stem[2 * f] *= g;
    stem[2 * f + 1] *= g;
  }
  // Needs a loop at least as long as the fade, or the subtraction wraps; run_mixdown uses
  // fade_edges() for loops under two fades.
  for (std::uint64_t f = std::max(begin, loop_frames - fade); f < end; ++f) {
    const float g = static_cast<float>(loop_frames - 1 - f) / ff;
    stem[2 * f] *= g;
    stem[2 * f + 1] *= g;
  }
}

}  // namespace detail

const MixProfile& mix_profile(Style style) { return kMixProfiles[style_index(style)]; }

void saturate(std::span<float> buffer, float drive) {
  const float norm = pow_three_quarters(drive);
  detail::lane_kernels().saturate(buffer.data(), buffer.size(), drive, norm);
}

void normalize_loudness(std::span<float> buffer, float target_db) {
  std::vector<double> means(detail::loudness_chunks(buffer.size()));
  detail::chunk_mean_squares(buffer.data(), buffer.size(), 0, means.size(), means.data());
  float gain = 1.0f;
  // Without a usable level the buffer stays untouched.
  if (!detail::loudness_gain(means, target_db, gain)) return;
  for (float& x : buffer) x *= gain;
}

std::vector<float> duck_envelope(std::span<const std::uint64_t> kick_frames,
                                 std::uint64_t loop_frames, float sample_rate, float depth) {
  std::vector<float> env(loop_frames);
  detail::fill_duck_envelope(env, kick_frames, sample_rate, depth);
  return env;
}

// Width 0 gives mono and 1 keeps the image: left 1, right 0 at width 0.5 become 0.75 and 0.25.
void apply_width(std::span<float> buffer, float width) {
  const std::size_t frames = buffer.size() / 2;
  for (std::size_t f = 0; f < frames; ++f) detail::widen(buffer[2 * f], buffer[2 * f + 1], width);
}

// Also handles loops too short to keep the fades apart, where a frame takes both gains: with 4
// frames and a fade of 3, frame 1 gets 1/3 and then 2/3.
void fade_edges(std::span<float> buffer, std::uint64_t loop_frames, float sample_rate) {
  const std::uint64_t frames = std::min<std::uint64_t>(loop_frames, buffer.size() / 2);
  const std::uint64_t fade = detail::edge_fade_frames(sample_rate);
  const auto ff = static_cast<float>(fade);
  for (std::uint64_t j = 0; j < fade; ++j) {
    const float g = static_cast<float>(j) / ff;
    if (j < frames) {
      buffer[2 * j] *= g;
      buffer[2 * j + 1] *= g;
    }
    // The first test keeps the subtraction from wrapping; the second skips tail frames that a
    // shorter buffer does not hold.
    if (j < loop_frames && loop_frames - 1 - j < frames) {
      const std::uint64_t f = loop_frames - 1 - j;
      buffer[2 * f] *= g;
      buffer[2 * f + 1] *= g;
    }
  }
}

}  // namespace tarvoku
