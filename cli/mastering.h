// The mastering chain for files the renderer writes: one make-up gain to a
// loudness target, then a lookahead true-peak limiter. The plug-in's output
// never passes through it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "loudness.h"

namespace tarvoku::cli {

struct MasterSettings {
  double loudness_lufs = -10.0;   // integrated loudness target
  double ceiling_dbtp = -1.0;     // the true peak never goes above this
  double max_reduction_db = 8.0;  // deeper limiting than this is no longer clean
};

struct MasterResult {
  std::vector<float> mix;         // interleaved left/right, mastered
  double makeup_db = 0.0;         // the gain before the limiter (the stems get it too)
  double deepest_reduction_db = 0.0;  // the limiter's largest gain reduction
  Loudness before;                // of the input
  Loudness after;                 // of `mix`, as libebur128 measures it
  bool reached = true;  // false: the target needed more than max_reduction_db, and
                        // `mix` is the loudest result within it
};

// `mix` is one loop of interleaved left/right floats; the limiter treats it
// as repeating, so the seam stays seamless.
MasterResult master_mix(std::span<const float> mix, std::uint32_t sample_rate,
                        const MasterSettings& settings);

}  // namespace tarvoku::cli
