// What a host hands us, made safe at the interface boundary: the sample rates
// the instrument serves and the transport values it can use.
#pragma once

#include <optional>

#include "process_block.h"

namespace tarvoku {

// Below, the voices have no room for their filters; above, one loop at a
// slow tempo needs gigabytes.
inline constexpr double kMinSampleRate = 8000.0;
inline constexpr double kMaxSampleRate = 768000.0;

// True for a finite rate in [kMinSampleRate, kMaxSampleRate]. Activation at
// any other rate is refused through the interface's own failure code.
bool is_servable_sample_rate(double hz);

// The host's tempo when it is one: finite and above zero, also once narrowed
// to the 32-bit float a render request carries. NaN, infinities, zero and
// negative tempos count as no tempo, so every request can equal its result.
std::optional<double> usable_tempo(double bpm);

// Drops every transport value that cannot be used: an unusable tempo and
// song positions that are not finite.
void sanitize_transport(TransportInfo& transport);

}  // namespace tarvoku
