// A beat's setup: seed, tempo, key, loop length and the per-beat choices,
// drawn from BeatRng in a fixed order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "tarvoku/beat_rng.h"
#include "tarvoku/sample_bank.h"
#include "tarvoku/style_profiles.h"

namespace tarvoku {

// Everything a beat is a function of (with the bank).
struct BeatRequest {
  std::uint64_t style_selector = 0;
  std::uint32_t beat_number = 1;
  std::optional<float> host_tempo;  // BPM; none: the style draws its own
  float sample_rate = 48000.0f;
};

inline constexpr std::uint32_t kBarsPerLoop = 24;
inline constexpr std::uint32_t kStepsPerBar = 16;

struct BeatPlan {
  Style style = Style::soul;
  float tempo = 0.0f;  // BPM, 60..180
  std::int32_t key_offset = 0;  // tonic = E raised by this many semitones
  std::uint64_t loop_frames = 0;
  float seconds_per_beat = 0.0f;
  std::uint32_t progression_id = 0;
  std::array<std::uint32_t, 4> progression{};  // chord ids 0..5
  bool slow_harmony = false;
  std::uint32_t kick_variant = 0;
  std::uint32_t snare_variant = 0;
  std::uint32_t kick_pattern_index = 0;
  std::span<const float> kick_pattern;  // step positions over two bars, static storage
  float ghost_draw = 0.0f;
  float hat_draw = 0.0f;
  std::uint64_t chop_start = 0;
  std::array<std::uint64_t, 4> chop_order{};
  float chop_gate = 0.0f;

  const StyleProfile& profile() const { return profile_of(style); }
};

// The seed of a request, before the warm-up.
std::uint32_t beat_seed(std::uint64_t style_selector, std::uint32_t beat_number);

// Runs the setup: seeds rng, warms it up and makes every setup draw.
// On return rng holds the state the composer continues from.
BeatPlan plan_beat(const SampleBank& bank, const BeatRequest& request, BeatRng& rng);

// The kick patterns a style chooses from.
std::span<const std::span<const float>> kick_patterns(Style style);

}  // namespace tarvoku
