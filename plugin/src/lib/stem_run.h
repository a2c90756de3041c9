// A run of frames of the stems played into the outputs: the mix into the
// main pair and each stem at its gain into its own pair, four frames at a
// time where the processor allows, in the floats of tarvoku::mixed_sample.
#pragma once

#include <array>
#include <cstdint>

#include "tarvoku/stem_buffers.h"

namespace tarvoku {

struct StemRun {
  // Each stem from the run's first frame on, left/right interleaved.
  std::array<const float*, kStemCount> stems{};
  // Each stem's gain: one per frame, or only [0] when it holds for the run.
  std::array<const float*, kStemCount> gains{};
  bool gain_per_frame = false;
  // Either may be null (not given by the host).
  float* main_left = nullptr;
  float* main_right = nullptr;
  // A stem's pair, both null when not given.
  std::array<float*, kStemCount> aux_left{};
  std::array<float*, kStemCount> aux_right{};
  std::uint32_t frames = 0;
};

// Main sample = 0 + s0*g0 + s1*g1 + s2*g2 + s3*g3 in that order; stem
// sample = s*g: each float the same as one frame at a time would give.
void play_stem_run(const StemRun& run);

}  // namespace tarvoku
