// Levelling the zones of an instrument: the target loudness of each zone in
// each window and the level curves that reach them.
#include "zone_levelling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "recording_measures.h"

namespace tarvoku::forge {

std::vector<double> zone_targets(const std::vector<double>& loudness, double step) {
  // Raised, each zone comes up to every other zone's loudness less `step`
  // per zone between them; lowered, down to every other's plus that. Both
  // sequences keep neighbours within `step`, and so does their mean.
  std::vector<double> target(loudness.size());
  for (std::size_t i = 0; i < loudness.size(); ++i) {
    double up = loudness[i], down = loudness[i];
    for (std::size_t j = 0; j < loudness.size(); ++j) {
      const auto apart = static_cast<double>(i > j ? i - j : j - i);
      up = std::max(up, loudness[j] - step * apart);
      down = std::min(down, loudness[j] + step * apart);
    }
    target[i] = 0.5 * (up + down);
  }
  return target;
}

WindowLoudness finished_windows(const std::vector<float>& raw, const FinishShape& shape, double rate) {
  const std::vector<std::int32_t> finished = finish_recording(raw, shape, rate);
  std::vector<float> x(finished.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(finished[i]) / 32768.0f;
  WindowLoudness out;
  for (std::size_t w = 0; w < measure::kWindowCount; ++w) {
    out[w] = measure::window_loudness(x, rate, measure::kLoudnessWindows[w]);
  }
  return out;
}

double largest_zone_step(const std::vector<WindowLoudness>& loudness) {
  double step = 0.0;
  for (std::size_t w = 0; w < measure::kWindowCount; ++w) {
    for (std::size_t k = 1; k < loudness.size(); ++k) {
      if (loudness[k][w] && loudness[k - 1][w]) step = std::max(step, std::abs(*loudness[k][w] - *loudness[k - 1][w]));
    }
  }
  return step;
}

std::vector<WindowLoudness> level_family(const std::vector<const std::vector<float>*>& raw,
                                         std::vector<FinishShape*> shapes, double rate) {
  constexpr int kPasses = 60;
  constexpr double kLargestGainDb = 12.0, kLargestMoveDb = 3.0;
  constexpr int kFixedTargetPasses = 8;
  const std::size_t zones = raw.size();
  std::vector<WindowLoudness> loudness(zones);
  std::array<std::vector<double>, measure::kWindowCount> target;
  // Where the aim is out of reach, the closest pass is kept.
  std::vector<FinishShape> best_shapes;
  std::vector<WindowLoudness> best;
  double best_step = 1e300;
  for (int pass = 0;; ++pass) {
    for (std::size_t k = 0; k < zones; ++k) loudness[k] = finished_windows(*raw[k], *shapes[k], rate);
    const double step = largest_zone_step(loudness);
    if (step < best_step) {
      best_step = step;
      best = loudness;
      best_shapes.clear();
      for (const FinishShape* s : shapes) best_shapes.push_back(*s);
    }
    if (step <= kZoneStepAimDb + 0.05 || pass == kPasses) {
      for (std::size_t k = 0; k < zones; ++k) *shapes[k] = best_shapes[k];
      return best;
    }
    for (std::size_t w = 0; w < measure::kWindowCount; ++w) {
      std::vector<std::size_t> reach;
      std::vector<double> level;
      for (std::size_t k = 0; k < zones; ++k) {
        if (loudness[k][w]) {
          reach.push_back(k);
          level.push_back(*loudness[k][w]);
        }
      }
      // The targets are the first loudness levelled; where a zone cannot get
      // there (a gain hardly moves a note whose peak is in its body), they
      // then follow the zones as they move, so its neighbours meet it.
      if (pass == 0 || pass >= kFixedTargetPasses) target[w] = zone_targets(level, kZoneStepAimDb);
      for (std::size_t j = 0; j < reach.size(); ++j) {
        double& gain = shapes[reach[j]]->window_gain_db[w];
        // Damped and bounded: a note whose peak lies in the window answers
        // its gain only in part, the peak rule taking back the rest.
        const double move = std::clamp(0.7 * (target[w][j] - level[j]), -kLargestMoveDb, kLargestMoveDb);
        gain = std::clamp(gain + move, -kLargestGainDb, kLargestGainDb);
      }
    }
    // A window a zone does not reach holds the gain of the one before.
    for (std::size_t k = 0; k < zones; ++k) {
      for (std::size_t w = 1; w < measure::kWindowCount; ++w) {
        if (!loudness[k][w]) shapes[k]->window_gain_db[w] = shapes[k]->window_gain_db[w - 1];
      }
    }
  }
}

}  // namespace tarvoku::forge
