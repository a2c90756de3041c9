// The stem volumes as the audio thread plays them: each gain ramps linearly
// toward its parameter's value over 20 ms. Audio-thread state of the
// instrument (and of activation, while no block runs).
#pragma once

#include <array>
#include <cstdint>

#include "instrument_params.h"
#include "tarvoku/stem_buffers.h"

namespace tarvoku {

struct ParamSmoother {
  std::int32_t steps_left = 0;
  float step = 0.0f;
  float current = 0.0f;
  float target = 0.0f;
};

// Drums, Bass, Music, Voice.
using StemRamps = std::array<ParamSmoother, kStemCount>;

// One sample of the ramp; the last step lands exactly on the target.
inline float advance_smoother(ParamSmoother& s) {
  if (s.steps_left <= 0) return s.target;
  s.current = --s.steps_left == 0 ? s.target : s.current + s.step;
  return s.current;
}

// Samples in one 20 ms ramp at the rate (at least one).
std::int32_t ramp_steps(float sample_rate);

// A new ramp for every gain whose value has changed, from where it is.
void retarget_ramps(StemRamps& ramps, const InstrumentParams& params, float sample_rate);

// Every gain jumps to its value.
void snap_ramps(StemRamps& ramps, const InstrumentParams& params);

}  // namespace tarvoku
