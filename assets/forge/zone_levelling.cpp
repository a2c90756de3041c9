// Levelling the zones of an instrument: each zone's target loudness and the
// attack limit that reaches it.
#include "zone_levelling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "recording_measures.h"

namespace tarvoku::forge {

std::vector<double> zone_targets(const std::vector<double>& loudness, double step) {
  // Each zone rises to the highest of its own loudness and every other
  // zone's less `step` per zone between them.
  std::vector<double> target(loudness.size());
  for (std::size_t i = 0; i < loudness.size(); ++i) {
    target[i] = loudness[i];
    for (std::size_t j = 0; j < loudness.size(); ++j) {
      const auto apart = static_cast<double>(i > j ? i - j : j - i);
      target[i] = std::max(target[i], loudness[j] - step * apart);
    }
  }
  return target;
}

double finished_loudness(const std::vector<float>& raw, const FinishShape& shape, double rate) {
  const std::vector<std::int32_t> finished = finish_recording(raw, shape, rate);
  std::vector<float> x(finished.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(finished[i]) / 32768.0f;
  return measure::start_loudness(x, rate);
}

double limit_for_loudness(const std::vector<float>& raw, FinishShape shape, double rate, double target) {
  shape.limit_db = 0.0;
  if (finished_loudness(raw, shape, rate) >= target - 0.05) return 0.0;
  // Deeper limiting raises the loudness: bisect on the threshold.
  double shallow = 0.0, deep = -24.0;
  shape.limit_db = deep;
  if (finished_loudness(raw, shape, rate) < target) return deep;
  for (int i = 0; i < 16; ++i) {
    const double mid = 0.5 * (shallow + deep);
    shape.limit_db = mid;
    if (finished_loudness(raw, shape, rate) < target) shallow = mid;
    else deep = mid;
  }
  return deep;
}

}  // namespace tarvoku::forge
