// The mastering chain for files the renderer writes: a bus compressor whose
// threshold follows the programme's loudness, per-section trims that keep
// the form, one make-up gain to a loudness target and a lookahead true-peak
// limiter. Every stage is a gain on both channels alike, so the whole chain
// is one gain curve that the stems can take too. The plug-in's output never
// passes through it.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "loudness.h"

namespace tarvoku::cli {

struct MasterSettings {
  double loudness_lufs = -10.0;   // integrated loudness target
  double ceiling_dbtp = -1.0;     // the true peak never goes above this
  double max_reduction_db = 8.0;  // deeper limiting than this is no longer clean
  // The loop's bars, all of one length, and its sections as runs of them
  // (first bar from 0, bar count): each section keeps its loudness relative
  // to the others. Without sections every bar is one.
  std::uint32_t bars = 1;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sections;
};

// Within this of the target counts as reached.
inline constexpr double kLoudnessToleranceLu = 0.1;

struct MasterResult {
  std::vector<float> mix;   // interleaved left/right, mastered
  std::vector<float> gain;  // per frame, the chain's gain (mix = input * gain)
  double makeup_db = 0.0;
  double compressor_db = 0.0;         // the compressor's largest gain reduction
  double deepest_reduction_db = 0.0;  // the limiter's largest gain reduction
  double limiter_busy = 0.0;          // share of the loop the limiter takes more than 3 dB off
  Loudness before;                    // of the input
  Loudness after;                     // of `mix`, as libebur128 measures it
  bool reached = true;  // false: the target needed more than max_reduction_db of
                        // limiting, and `mix` is the loudest result within it
};

// `mix` is one loop of interleaved left/right floats; every stage treats it
// as repeating, so the seam stays seamless.
MasterResult master_mix(std::span<const float> mix, std::uint32_t sample_rate,
                        const MasterSettings& settings);

}  // namespace tarvoku::cli
