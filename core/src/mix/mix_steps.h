// The float-wise steps of the mixdown, in pieces the mixdown schedule runs
// over stretches of a stem on its threads.
#pragma once

#include <vector>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tarvoku/style_profiles.h"

namespace tarvoku::detail {

// Fixed for every style.
constexpr float kDrumsHighpass = 28.0f;
constexpr float kBassHighpass = 26.0f;
constexpr float kBassLowpass = 5000.0f;
constexpr float kVoiceHighpass = 170.0f;
constexpr float kVoiceLowpass = 14000.0f;
constexpr float kReturnHighpass = 220.0f;
constexpr float kReturnLowpass = 9000.0f;
constexpr float kReturnLevel = 0.8f;
constexpr float kDuckSeconds = 0.14f;
constexpr float kEdgeFadeSeconds = 0.004f;
constexpr float kWidthOffset = 0.6f;
constexpr std::size_t kLoudnessChunk = 8820;  // floats, both channels together
constexpr double kLoudnessGate = 1e-5;        // mean square, -50 dB

// Loudness is measured in chunks: the mean square of each.
double chunk_mean_square(const float* data, std::size_t count);
// chunk_mean_square of chunks [first, last) of `floats` floats into means[first..]:
// eight or four chunks' sums side by side, each summed in its own order.
void chunk_mean_squares(const float* data, std::size_t floats, std::size_t first,
                        std::size_t last, double* means);
std::size_t loudness_chunks(std::size_t floats);

// The gain that brings a stem with these chunk mean squares to the target;
// false when the stem stays as it is.
bool loudness_gain(std::span<const double> mean_squares, float target_db, float& gain);

float width_of(const StyleProfile& style);

// The ducking envelope of duck_envelope(), over env.size() loop frames.
void fill_duck_envelope(std::span<float> env, std::span<const std::uint64_t> kick_frames,
                        float sample_rate, float depth);

// The level step over frames [begin, end) of an interleaved stem, each
// float exactly as the steps one after another do it: the loudness gain
// (when `scaled`), then for a ducked stem the envelope and the width; with
// `flush`, then flush_subnormals().
void level_frames(float* stem, const float* env, std::size_t begin, std::size_t end, bool scaled,
                  float gain, bool ducked, float width, bool flush);

// fade_edges() over frames [begin, end) only. Only for loops at least
// 2 * edge_fade_frames() long, where no frame is in both fades.
std::uint64_t edge_fade_frames(float sample_rate);
void fade_edge_frames(float* stem, std::uint64_t begin, std::uint64_t end,
                      std::uint64_t loop_frames, std::uint64_t fade);

inline void widen(float& left, float& right, float width) {
  const float mid = (left + right) * 0.5f;
  const float side = ((left - right) * 0.5f) * width;
  left = mid + side;
  right = mid - side;
}

}  // namespace tarvoku::detail

namespace tarvoku {

struct MixProfile {
  float reverb_time;
  float comb_damping;
  float drums_lowpass;
  float drums_drive;
  float bass_drive;
  float music_highpass;
  float music_lowpass;
  float music_drive;  // 0: none
  float voice_drive;  // 0: none
  float drums_target;
  float bass_target;
  float music_target;
  float voice_target;
  float duck_depth;
};

const MixProfile& mix_profile(Style style);

void saturate(std::span<float> buffer, float drive);

void normalize_loudness(std::span<float> buffer, float target_db);

std::vector<float> duck_envelope(std::span<const std::uint64_t> kick_frames,
                                 std::uint64_t loop_frames, float sample_rate, float depth);

void apply_width(std::span<float> buffer, float width);

void fade_edges(std::span<float> buffer, std::uint64_t loop_frames, float sample_rate);

}  // namespace tarvoku
