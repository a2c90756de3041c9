// The compressor, the per-bar trims and the limiter as gain curves.
#include "gain_stages.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace tarvoku::cli {

namespace {

constexpr double kLimiterAttackSeconds = 0.0015;  // short enough to keep the kick's snap
constexpr double kLimiterReleaseSeconds = 0.05;   // back before the next hit, so no pumping

// A centred moving average over `width` frames of a curve that wraps (the
// padding already holds the loop's other end).
std::vector<float> centred_mean(const std::vector<float>& x, std::size_t width) {
  const std::size_t n = x.size();
  std::vector<double> prefix(n + 1, 0.0);
  for (std::size_t e = 0; e < n; ++e) prefix[e + 1] = prefix[e] + double(x[e]);
  std::vector<float> mean(n);
  const std::size_t half = width / 2;
  for (std::size_t e = 0; e < n; ++e) {
    const std::size_t from = e > half ? e - half : 0;
    const std::size_t to = std::min(n, e + half + 1);
    mean[e] = float((prefix[to] - prefix[from]) / double(to - from));
  }
  return mean;
}

}  // namespace

std::vector<float> smoothed_reduction(const std::vector<float>& needed, std::uint32_t sample_rate,
                                      Smoothing smoothing) {
  const std::size_t n = needed.size();
  const std::size_t attack = std::max<std::size_t>(1, std::size_t(smoothing.attack_seconds * sample_rate));
  const double release = std::exp(-1.0 / (smoothing.release_seconds * sample_rate));
  // The minimum over [e, e + attack), then the release, in one backward and
  // one forward pass.
  std::vector<float> held(n);
  std::deque<std::size_t> window;
  for (std::size_t e = n; e-- > 0;) {
    while (!window.empty() && needed[window.back()] >= needed[e]) window.pop_back();
    window.push_back(e);
    while (window.front() >= e + attack) window.pop_front();
    held[e] = needed[window.front()];
  }
  double released = 0.0;
  for (std::size_t e = 0; e < n; ++e) {
    released = std::min(double(held[e]), released * release);
    held[e] = float(released);
  }
  // Each frame's average covers the held minima of the `attack` frames up to
  // it, every one of which saw this frame's need.
  std::vector<float> out(n);
  double sum = 0.0;
  for (std::size_t e = 0; e < n; ++e) {
    sum += held[e];
    if (e >= attack) sum -= held[e - attack];
    out[e] = float(std::min(sum / double(attack), double(needed[e])));
  }
  return out;
}

std::vector<float> slow_loudness(const std::vector<float>& power, std::uint32_t sample_rate,
                                 double window_seconds) {
  std::vector<float> lufs = centred_mean(power, std::max<std::size_t>(1, std::size_t(window_seconds * sample_rate)));
  for (float& x : lufs) {
    x = x > 0.0f ? float(-0.691 + 10.0 * std::log10(double(x))) : -std::numeric_limits<float>::infinity();
  }
  return lufs;
}

std::vector<float> compressor_reduction(const std::vector<float>& peak_db,
                                        const std::vector<float>& slow_lufs, std::uint32_t sample_rate,
                                        const CompressorSettings& settings) {
  const double slope = 1.0 - 1.0 / settings.ratio;
  const double half_knee = settings.knee_db / 2.0;
  std::vector<float> needed(peak_db.size());
  for (std::size_t e = 0; e < peak_db.size(); ++e) {
    const double over = double(peak_db[e]) - (double(slow_lufs[e]) + settings.threshold_db);
    double reduction = 0.0;
    if (!std::isfinite(slow_lufs[e])) {
      // Silence all around: nothing to compress.
    } else if (over >= half_knee) {
      reduction = -slope * over;
    } else if (over > -half_knee) {
      reduction = -slope * (over + half_knee) * (over + half_knee) / (2.0 * settings.knee_db);
    }
    needed[e] = float(reduction);
  }
  return smoothed_reduction(needed, sample_rate, settings.smoothing);
}

std::vector<float> limiter_reduction(const std::vector<float>& peak_db, const std::vector<float>& gain_db,
                                     double ceiling_db, std::uint32_t sample_rate) {
  std::vector<float> needed(peak_db.size());
  for (std::size_t e = 0; e < needed.size(); ++e) {
    needed[e] = float(std::min(0.0, ceiling_db - double(peak_db[e]) - double(gain_db[e])));
  }
  return smoothed_reduction(needed, sample_rate, {kLimiterAttackSeconds, kLimiterReleaseSeconds});
}

std::vector<float> bar_trims(const PaddedLoop& loop, const std::vector<double>& trims_db,
                             std::uint32_t sample_rate, double ramp_seconds) {
  const std::size_t n = loop.frames + 2 * loop.pad;
  const std::size_t bars = trims_db.size();
  std::vector<float> steps(n);
  for (std::size_t e = 0; e < n; ++e) {
    const std::size_t f = (e + loop.frames * (loop.pad / loop.frames + 1) - loop.pad) % loop.frames;
    steps[e] = float(trims_db[f * bars / loop.frames]);
  }
  return centred_mean(steps, std::max<std::size_t>(1, std::size_t(ramp_seconds * sample_rate)));
}

}  // namespace tarvoku::cli
