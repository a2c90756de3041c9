// The last steps every recording goes through before packing.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvoku::forge {

// Peak of every recording: 0.9 of full scale in 16-bit integers.
inline constexpr std::int32_t kPeakInteger = 29491;

struct FinishShape {
  double fade_in_seconds = 0.0;   // raised-cosine fade-in, for sources that click
  double fade_out_seconds = 0.02; // raised-cosine fade-out; the last sample becomes 0
};

// Removes DC, fades, normalises the peak to kPeakInteger and rounds to
// integers. The input must be `length` samples at 32000 Hz and not silent.
std::vector<std::int32_t> finish_recording(std::vector<float> samples, const FinishShape& shape,
                                           double rate);

}  // namespace tarvoku::forge
