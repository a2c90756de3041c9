// What the mastering chain reads off a loop before it sets any gain: the
// loop padded with itself, a true-peak estimate per frame, and the
// K-weighted power per frame, from which loudness is estimated for any gain
// curve without filtering again.
#pragma once

#include <cstdint>
#include <cstddef>
#include <span>
#include <vector>

namespace tarvoku::cli {

// The loop with `pad` frames of its end before it and of its start after it,
// so that every stage sees the signal as it repeats.
struct PaddedLoop {
  std::vector<float> samples;  // interleaved left/right (none in a coarse view)
  std::size_t pad = 0;
  std::size_t frames = 0;  // of the loop itself
};

PaddedLoop pad_loop(std::span<const float> mix, std::size_t pad);

// Per padded frame, the highest true-peak estimate of either channel around
// it, in dBFS.
std::vector<float> peak_levels(const PaddedLoop& loop);

// Per padded frame, left plus right squared after the loudness meter's
// K-weighting filters (run from the start of the padding, which settles them).
std::vector<float> k_weighted_power(const PaddedLoop& loop, std::uint32_t sample_rate);

// Integrated loudness, gated as the meter gates it (400 ms blocks every
// 100 ms, -70 LUFS absolute and -10 LU relative gates), of the loop's frames
// [from, to) (all of them by default) with the power scaled by gain_db[e]
// (dB per padded frame, 20 log10 of the amplitude gain). Exact for a
// constant gain; for the slow curves and the brief reductions of the chain
// within a few hundredths of a LU of the meter.
double estimated_loudness(const PaddedLoop& loop, const std::vector<float>& power,
                          const std::vector<float>& gain_db, std::uint32_t sample_rate,
                          std::size_t from = 0, std::size_t to = SIZE_MAX);

}  // namespace tarvoku::cli
