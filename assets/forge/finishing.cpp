#include "finishing.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace tarvoku::forge {

namespace {

// Second-order Butterworth high-pass at 12 Hz, run forwards and backwards so
// that it shifts no phase: below the lowest fundamental (E1, 41 Hz).
void remove_dc(std::vector<double>& x, double rate) {
  const double w = std::tan(std::numbers::pi * 12.0 / rate);
  const double q = std::numbers::sqrt2 / 2.0;
  const double norm = 1.0 / (1.0 + w / q + w * w);
  const double b0 = norm, b1 = -2.0 * norm, b2 = norm;
  const double a1 = 2.0 * (w * w - 1.0) * norm, a2 = (1.0 - w / q + w * w) * norm;
  auto pass = [&](auto begin, auto end) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (auto it = begin; it != end; ++it) {
      const double in = *it;
      const double out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1; x1 = in; y2 = y1; y1 = out;
      *it = out;
    }
  };
  pass(x.begin(), x.end());
  pass(x.rbegin(), x.rend());
}

}  // namespace

std::vector<std::int32_t> finish_recording(std::vector<float> samples, const FinishShape& shape,
                                           double rate) {
  std::vector<double> x(samples.begin(), samples.end());
  const std::size_t n = x.size();
  if (n < 2) throw std::runtime_error("recording too short");
  remove_dc(x, rate);

  const auto fade_in = std::min(n, static_cast<std::size_t>(shape.fade_in_seconds * rate));
  for (std::size_t i = 0; i < fade_in; ++i) {
    x[i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(fade_in));
  }
  // The fade-out ends on gain 0 at the last sample.
  const auto fade_out = std::clamp<std::size_t>(static_cast<std::size_t>(shape.fade_out_seconds * rate), 1, n - 1);
  for (std::size_t i = 0; i <= fade_out; ++i) {
    const double g = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(fade_out));
    x[n - 1 - i] *= g;
  }

  double peak = 0.0;
  for (double v : x) peak = std::max(peak, std::abs(v));
  if (peak <= 0.0) throw std::runtime_error("silent recording");
  const double gain = static_cast<double>(kPeakInteger) / peak;
  std::vector<std::int32_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<std::int32_t>(std::lround(x[i] * gain));
  }
  return out;
}

}  // namespace tarvoku::forge
