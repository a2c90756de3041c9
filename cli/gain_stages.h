// The mastering chain's stages as gain curves, in dB per frame of a padded
// loop: a bus compressor whose threshold follows the programme's own
// loudness, trims per bar that keep the form, and the true-peak limiter.
// Every stage is a gain on both channels alike, so the stems can take the
// same curve and still sum to the mix.
#pragma once

#include <cstdint>
#include <vector>

#include "loop_analysis.h"

namespace tarvoku::cli {

struct Smoothing {
  double attack_seconds = 0.0;   // lookahead ramp: at full depth when the peak arrives
  double release_seconds = 0.0;  // time constant of the recovery, in dB
};

// The gentlest gain reduction (dB, <= 0) that is at least as deep as
// needed[e] at every frame e: the deepest need over the next attack, released
// exponentially, then averaged over the attack so that it ramps in smoothly.
std::vector<float> smoothed_reduction(const std::vector<float>& needed, std::uint32_t sample_rate,
                                      Smoothing smoothing);

// The programme's loudness around each frame: the K-weighted power over
// `window_seconds` centred on it, in LUFS (-inf where silent).
std::vector<float> slow_loudness(const std::vector<float>& power, std::uint32_t sample_rate,
                                 double window_seconds);

struct CompressorSettings {
  double threshold_db = 0.0;  // how far peaks may stand above the slow loudness
  // Chosen by measurement on seven styles at -10 LUFS: at 3:1 with a 250 ms
  // release the limiter still works deep on the 808s of Cold 808.
  double ratio = 4.0;
  double knee_db = 6.0;
  Smoothing smoothing{0.005, 0.15};
};

// Reduction of the peaks that stand out of the programme. Scale-free (it
// does not depend on the gain that follows it) and even across sections: a
// chorus is compressed as much as a verse of the same crest.
std::vector<float> compressor_reduction(const std::vector<float>& peak_db,
                                        const std::vector<float>& slow_lufs, std::uint32_t sample_rate,
                                        const CompressorSettings& settings);

// What keeps every peak estimate (peak_db plus gain_db) at or under
// `ceiling_db`.
std::vector<float> limiter_reduction(const std::vector<float>& peak_db, const std::vector<float>& gain_db,
                                     double ceiling_db, std::uint32_t sample_rate);

// One trim per bar (the loop's bars, of equal length), as a curve over the
// padded loop that moves linearly over `ramp_seconds` across each bar line.
std::vector<float> bar_trims(const PaddedLoop& loop, const std::vector<double>& trims_db,
                             std::uint32_t sample_rate, double ramp_seconds);

}  // namespace tarvoku::cli
