// Integrated loudness (ITU-R BS.1770, gated) and true peak of a stereo
// signal, measured by libebur128.
#pragma once

#include <cstdint>
#include <span>

namespace tarvoku::cli {

struct Loudness {
  double integrated_lufs = 0.0;  // -inf for silence
  double true_peak_dbtp = 0.0;   // -inf for silence
};

// Interleaved left/right floats. Without `true_peak` only the loudness is
// measured (the faster pass) and true_peak_dbtp stays 0.
// False in builds without libebur128: --master and --measure are refused.
bool loudness_measurable();

Loudness measure_loudness(std::span<const float> interleaved, std::uint32_t sample_rate,
                          bool true_peak = true);

}  // namespace tarvoku::cli
