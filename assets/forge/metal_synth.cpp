// Synthesised percussion: anvil, brake drum and the 808-style boom.
#include "metal_synth.h"

#include <cmath>
#include <numbers>

#include "forge_random.h"

namespace tarvoku::forge {

namespace {

struct Mode {
  double ratio;       // frequency over the base
  double t60_seconds; // time to decay by 60 dB
  double gain;
};

// A bank of two-pole resonators excited by a short noise burst: the modes
// ring up from the strike as a struck body does, not from a sine's phase 0.
std::vector<float> ring_modes(std::size_t frames, double rate, double base_hz, const Mode* modes,
                              std::size_t mode_count, double strike_ms, double click_gain,
                              std::uint32_t seed) {
  ForgeRandom random(seed);
  const auto strike = static_cast<std::size_t>(strike_ms * 0.001 * rate);
  std::vector<double> excitation(frames, 0.0);
  for (std::size_t i = 0; i < strike && i < frames; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) /
                                          static_cast<double>(strike));
    excitation[i] = w * random.bipolar();
  }
  std::vector<double> out(frames, 0.0);
  for (std::size_t m = 0; m < mode_count; ++m) {
    const double f = base_hz * modes[m].ratio;
    if (f >= 0.45 * rate) continue;
    const double r = std::exp(-6.907755 / (modes[m].t60_seconds * rate));
    const double a1 = -2.0 * r * std::cos(2.0 * std::numbers::pi * f / rate);
    const double a2 = r * r;
    const double g = modes[m].gain * (1.0 - r);
    double y1 = 0.0, y2 = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
      const double y = g * excitation[i] - a1 * y1 - a2 * y2;
      y2 = y1;
      y1 = y;
      out[i] += y;
    }
  }
  // The strike itself: a bright click, high-passed by a first difference.
  double peak = 0.0;
  for (double v : out) peak = std::max(peak, std::abs(v));
  double previous = 0.0;
  for (std::size_t i = 0; i < strike * 2 && i < frames; ++i) {
    const double e = i < strike ? excitation[i] : 0.0;
    out[i] += click_gain * peak * (e - previous);
    previous = e;
  }
  return {out.begin(), out.end()};
}

}  // namespace

std::vector<float> synthesize_anvil(std::size_t frames, double rate) {
  // Ratios of a thick steel bar's bending modes with a few plate-like ones
  // between; near-equal pairs beat slowly as a real anvil does.
  static constexpr Mode kModes[] = {
      {1.000, 0.90, 1.00}, {1.003, 0.85, 0.55}, {2.756, 0.70, 0.80}, {2.761, 0.66, 0.35},
      {3.910, 0.45, 0.45}, {5.404, 0.42, 0.60}, {6.270, 0.30, 0.30}, {8.933, 0.26, 0.35},
      {10.41, 0.18, 0.20}, {13.34, 0.14, 0.22}, {17.80, 0.09, 0.12}};
  return ring_modes(frames, rate, 1046.0, kModes, std::size(kModes), 1.2, 0.6, 0xA7F11u);
}

std::vector<float> synthesize_brake_drum(std::size_t frames, double rate) {
  // A cast-iron ring: many close partials, shorter and duller than the anvil.
  static constexpr Mode kModes[] = {
      {1.000, 0.45, 1.00}, {1.012, 0.42, 0.70}, {1.480, 0.40, 0.85}, {1.492, 0.36, 0.50},
      {2.030, 0.34, 0.75}, {2.395, 0.30, 0.60}, {2.870, 0.26, 0.55}, {3.310, 0.22, 0.45},
      {3.960, 0.18, 0.40}, {4.620, 0.15, 0.35}, {5.510, 0.12, 0.30}, {6.730, 0.09, 0.22},
      {8.140, 0.07, 0.15}};
  return ring_modes(frames, rate, 532.0, kModes, std::size(kModes), 2.0, 0.9, 0xB4A1Eu);
}

std::vector<float> synthesize_boom(std::size_t frames, double rate) {
  std::vector<float> out(frames);
  double phase = 0.0;
  ForgeRandom random(0x808B0u);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // Pitch falls fast from 118 Hz to 50 Hz, then sags slowly to 46 Hz.
    const double f = 46.0 + 4.0 * std::exp(-t / 0.6) + 68.0 * std::exp(-t / 0.035);
    phase += 2.0 * std::numbers::pi * f / rate;
    const double body = std::exp(-t / 0.42) * (1.0 - std::exp(-t / 0.0012));
    const double click = (1.0 - std::exp(-t / 0.0002)) * std::exp(-t / 0.0015) * 0.25 * random.bipolar() +
                         std::exp(-t / 0.004) * 0.35 * std::sin(2.0 * std::numbers::pi * 1400.0 * t);
    const double driven = std::tanh(1.6 * body * std::sin(phase)) / std::tanh(1.6);
    out[i] = static_cast<float>(driven + click);
  }
  return out;
}

}  // namespace tarvoku::forge
