/*
 * Filters the numbers a host supplies: one check accepts or refuses a sample rate, and the
 * transport pass clears unusable optional values while keeping the others.
 */
#include "host_input.h"

#include <cmath>

namespace tarvoku {

bool is_servable_sample_rate(double hz) {
  return std::isfinite(hz) && hz >= kMinSampleRate && hz <= kMaxSampleRate;
}

std::optional<double> usable_tempo(double bpm) {
  // 1e39 is finite as a double but above the largest float, so it is refused.
  const float narrowed = static_cast<float>(bpm);
  if (!std::isfinite(bpm) || !(bpm > 0.0) || !std::isfinite(narrowed)) return std::nullopt;
  return bpm;
}

void sanitize_transport(TransportInfo& transport) {
  if (transport.tempo) transport.tempo = usable_tempo(*transport.tempo);
  if (transport.position_seconds && !std::isfinite(*transport.position_seconds)) {
    transport.position_seconds.reset();
  }
  if (transport.position_beats && !std::isfinite(*transport.position_beats)) {
    transport.position_beats.reset();
  }
}

}  // namespace tarvoku
