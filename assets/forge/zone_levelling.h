// Even zones: the recordings of one instrument, each normalised to the same
// peak, should sound equally loud where the engine switches from one to the
// next. A zone quieter than its neighbours has a spikier attack for its
// body; softening that attack (finishing's limiter) raises its body after
// the peak rule. Nothing is made quieter.
#pragma once

#include <vector>

#include "finishing.h"

namespace tarvoku::forge {

// The step the levelling aims for between neighbouring zones; the set's
// target is 1.5 dB; the rest is margin for the limiter's search.
inline constexpr double kZoneStepAimDb = 1.3;

// The least raise of each zone's loudness (zones in order of root) that
// leaves no two neighbours more than `step` dB apart.
std::vector<double> zone_targets(const std::vector<double>& loudness, double step);

// Loudness (first 0.6 s, K-weighted) of the recording once finished.
double finished_loudness(const std::vector<float>& raw, const FinishShape& shape, double rate);

// The limiter threshold (dB re the recording's peak, 0 = none) that brings
// the finished recording to `target` loudness, or as near as -24 dB of
// limiting gets.
double limit_for_loudness(const std::vector<float>& raw, FinishShape shape, double rate, double target);

}  // namespace tarvoku::forge
