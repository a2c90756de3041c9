// The forge's report on a finished set: per family, the figures the set is
// judged by, next to their targets.
#pragma once

#include <span>

#include "recording_measures.h"

namespace tarvoku::forge {

// Prints one line per recording and one per family to stdout; returns the
// number of families that miss a target.
// `samples` is the set's stream as the engine decodes it (integers / 32768).
int print_set_report(std::span<const float> samples, std::span<const measure::Region> regions, double rate);

}  // namespace tarvoku::forge
