// Even zones: the recordings of one instrument, each normalised to the same
// peak, should sound equally loud wherever the engine switches from one to
// the next, over the attack, the body and the decay alike. Each zone's level
// curve (finishing's window gains) is moved until neighbours match in every
// loudness window, meeting halfway: a zone with a spikier attack for its
// body has its body raised, one that dies away faster its decay slowed.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "finishing.h"

namespace tarvoku::forge {

// The step the levelling aims for between neighbouring zones; the set's
// target is 1.5 dB, the rest is margin.
inline constexpr double kZoneStepAimDb = 1.1;

// The least change of each zone's loudness (zones in order of root) that
// leaves no two neighbours more than `step` dB apart: split evenly between
// raising the quiet and lowering the loud.
std::vector<double> zone_targets(const std::vector<double>& loudness, double step);

using WindowLoudness = std::array<std::optional<double>, measure::kWindowCount>;

// The largest step between neighbours (in order of root) that both reach a window.
double largest_zone_step(const std::vector<WindowLoudness>& loudness);

// Loudness in each window of the recording once finished.
WindowLoudness finished_windows(const std::vector<float>& raw, const FinishShape& shape, double rate);

// Sets the window gains of one instrument's zones (in order of root) so
// that neighbours match in every window they both reach, or as near as
// they get; returns the loudness each zone ends with.
std::vector<WindowLoudness> level_family(const std::vector<const std::vector<float>*>& raw,
                                         std::vector<FinishShape*> shapes, double rate);

}  // namespace tarvoku::forge
