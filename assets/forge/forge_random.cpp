// The forge's seeded noise source.
#include "forge_random.h"

#include <cmath>
#include <numbers>

namespace tarvoku::forge {

SmoothNoise::SmoothNoise(std::uint32_t seed, double cutoff_hz, double rate)
    : random(seed), coeff(1.0 - std::exp(-2.0 * std::numbers::pi * cutoff_hz / rate)),
      // A one-pole low-pass of uniform noise keeps var(u) * c / (2 - c).
      scale(std::sqrt(3.0 * (2.0 - coeff) / coeff)) {}

}  // namespace tarvoku::forge
