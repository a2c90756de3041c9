// The forge's report on a finished set: per family, the figures the set is
// judged by, next to their targets.
#pragma once

#include <cstdint>
#include <span>

#include "recording_measures.h"

namespace tarvoku::forge {

// Prints one line per recording and one per family to stdout; returns the
// number of families that miss a target.
int print_set_report(std::span<const std::int32_t> stream, std::span<const measure::Region> regions, double rate);

}  // namespace tarvoku::forge
