#include "pitch_estimate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvoku::forge {

namespace {
constexpr double kFifth = 1.4983070768766815;  // 2^(7/12)
}  // namespace

std::optional<double> estimate_midi_pitch(std::span<const float> samples, double rate,
                                          double expected_midi, std::size_t start,
                                          std::size_t length) {
  if (start + length > samples.size() || length < 64) return std::nullopt;
  const std::span<const float> x = samples.subspan(start, length);
  const double expected_period = rate / (440.0 * std::exp2((expected_midi - 69.0) / 12.0));
  // Within a fifth either side no multiple of the true period fits, so the
  // highest peak is the period: a weak fundamental cannot fool it an octave up.
  const auto min_lag = std::max<std::size_t>(2, static_cast<std::size_t>(expected_period / kFifth));
  const auto max_lag = std::min<std::size_t>(length / 2, static_cast<std::size_t>(expected_period * kFifth) + 2);
  if (min_lag + 2 >= max_lag) return std::nullopt;

  std::vector<double> nsdf(max_lag + 2, 0.0);
  for (std::size_t lag = min_lag - 1; lag <= max_lag + 1 && lag < length; ++lag) {
    double cross = 0.0;
    double energy = 0.0;
    for (std::size_t t = 0; t + lag < length; ++t) {
      cross += static_cast<double>(x[t]) * x[t + lag];
      energy += static_cast<double>(x[t]) * x[t] + static_cast<double>(x[t + lag]) * x[t + lag];
    }
    nsdf[lag] = energy > 0.0 ? 2.0 * cross / energy : 0.0;
  }

  // The highest interior peak; one at the edge of the range means the
  // sound is not near the expected pitch.
  std::size_t best = 0;
  for (std::size_t lag = min_lag + 1; lag < max_lag; ++lag) {
    if (nsdf[lag] > nsdf[lag - 1] && nsdf[lag] >= nsdf[lag + 1] && (best == 0 || nsdf[lag] > nsdf[best])) best = lag;
  }
  if (best == 0 || nsdf[best] < 0.5) return std::nullopt;
  const double a = nsdf[best - 1];
  const double b = nsdf[best];
  const double c = nsdf[best + 1];
  const double denom = a - 2.0 * b + c;
  const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
  const double period = static_cast<double>(best) + shift;
  return 69.0 + 12.0 * std::log2(rate / period / 440.0);
}

}  // namespace tarvoku::forge
